// What stands between the status port, which anyone on the network can send to, and the
// screen table: texts made safe to show, a bound on what one source may send, and a wait on
// both of the monitor's sockets at once, so that neither waits behind the other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "socket_platform.h"
#include "statusReport.h"

namespace clmonitor {

// `text` as text a terminal or a page shows as it is: control characters (C0, DEL and the
// code points U+0080 to U+009F) are dropped, and bytes that are no UTF-8 become U+FFFD, so
// that no byte of a report can steer a terminal.
std::string ShownText(const std::string& text);

// Every text of a report through ShownText.
void CleanTexts(clstatus::Report* report);

// Reports taken per source (address and port): a token bucket of kBurst reports, refilled
// by kPerSecond a second. An instance reports once a second, and up to 5 times on a
// change; a source beyond that is a flood, and its excess is dropped before it costs a
// decode. At most kMaxSources sources are kept; one that sent nothing for a while makes
// room first.
class ReportGate {
 public:
  static constexpr double kPerSecond = 10;
  static constexpr double kBurst = 40;
  static constexpr std::size_t kMaxSources = 4096;

  // Whether a datagram from `address`:`port` at `now` (seconds, never going back) is taken.
  bool admit(const std::string& address, int port, double now);
  // Datagrams dropped so far.
  uint64_t dropped() const { return dropped_; }

 private:
  struct Bucket {
    double tokens = kBurst;
    double at = 0;
  };
  std::unordered_map<std::string, Bucket> buckets_;
  uint64_t dropped_ = 0;
};

// Which of two sockets became readable within `milliseconds`: a bit mask, 1 for `first`,
// 2 for `second` (kInvalidSocket: not waited on); 0 on the time or a signal.
int WaitEitherReadableMs(clnet::SocketHandle first, clnet::SocketHandle second, int milliseconds);

// Asks for a receive buffer of at least `bytes`; returns the size the system gave.
int AskForReceiveBuffer(clnet::SocketHandle sock, int bytes);

}  // namespace clmonitor
