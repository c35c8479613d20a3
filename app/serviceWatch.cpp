/*
 * Tells a service manager how the frame loop fares. The constructor settles whether anyone listens
 * and how often to send keep-alives. From then on frame sends them by the link's clock, even
 * before a first frame is shown, and adds a status when it differs from the last one told.
 */
#include "serviceWatch.h"

#include <cstdio>
#include <string>

#include "notify_platform.h"
#include "statusReport.h"

namespace clapp {

serviceWatch::serviceWatch() {
  listening_ = ServiceManagerListens();
  if (!listening_) return;
  // A quarter of the manager's time: a frame loop that merely runs slowly for a moment is
  // not taken for a hung one.
  const int64_t watchdog = ServiceWatchdogMicros();
  // Dividing by 4000 takes a quarter and turns microseconds into milliseconds: 30000000 gives
  // 7500. The floor of 1 matters because 0 means no keep-alives.
  if (watchdog > 0) keepAliveMs_ = watchdog / 4000 > 0 ? watchdog / 4000 : 1;
}

void serviceWatch::frame(const networkManager& link, int64_t framesShown, bool asleep) {
  if (!listening_) return;
  const int64_t now = link.now();
  if (keepAliveMs_ > 0 && (lastKeepAlive_ == 0 || now - lastKeepAlive_ >= keepAliveMs_)) {
    NotifyServiceManager("WATCHDOG=1");
    lastKeepAlive_ = now;
  }
  if (framesShown < 1) return;
  const clstatus::State state = link.statusState(now);
  const int shown = static_cast<int>(state);
  if (ready_ && shown == shownState_ && asleep == shownAsleep_) return;
  const std::string detail = link.statusDetail();
  // snprintf cuts a long detail to fit message_.
  std::snprintf(message_, sizeof message_, "%sSTATUS=%s %s, group %s:%u%s%s%s", ready_ ? "" : "READY=1\n",
                link.amServer ? "server" : "client", clstatus::StateName(state), link.ip.c_str(),
                static_cast<unsigned>(link.portNum), detail.empty() ? "" : ": ", detail.c_str(),
                asleep ? "; the display sleeps outside its hours" : "");
  NotifyServiceManager(message_);
  ready_ = true;
  shownState_ = shown;
  shownAsleep_ = asleep;
}

}  // namespace clapp
