// What the program tells a service manager that watches it (a Type=notify unit with
// WatchdogSec=): ready once its first frame is shown, the link's state whenever it
// changes, and a keep-alive from the frame loop itself, so that a loop that stops (a stuck
// driver, a stopped process) stops the keep-alives and the manager starts the screen
// again. Without a manager listening it does nothing at all.
#pragma once

#include <cstdint>

#include "networkManager.h"

namespace clapp {

class serviceWatch {
 public:
  serviceWatch();  // reads the environment once
  bool listening() const { return listening_; }

  // Once per update step, after the link's step. `framesShown`: display steps completed;
  // `asleep`: the display sleeps outside its hours. Sends "READY=1" with the first status
  // once a frame has been shown (a client still waiting for its network is ready: its
  // state says so), "STATUS=..." when the state changes, and "WATCHDOG=1" every quarter of
  // the manager's time. Allocates only when the state changes.
  void frame(const networkManager& link, int64_t framesShown, bool asleep);

 private:
  bool listening_ = false;
  int64_t keepAliveMs_ = 0;  // 0: no keep-alives asked for
  int64_t lastKeepAlive_ = 0;
  bool ready_ = false;
  int shownState_ = -1;  // what the last STATUS= told
  bool shownAsleep_ = false;
  char message_[320] = {};
};

}  // namespace clapp
