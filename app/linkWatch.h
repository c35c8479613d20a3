// What the colour link manager watches for people, apart from the link itself: sends that
// fail or are dropped (server), a second sender on the group and records ignored as not
// from the chosen server (client). Each condition is told on standard error once when it
// starts and once when it ends (diagnostics.h).
// Nothing here allocates unless it tells something.
#pragma once

#include <cstdint>
#include <string>

#include "diagnostics.h"
#include "socket_platform.h"

namespace cldiag {

// A condition ends after this long without it, so that one on the edge is not told every
// frame; the same time is the client's silence.
constexpr int64_t kQuietMs = 2500;

// The server's sends.
class sendWatch {
 public:
  // True while a condition is being told: every send's result then goes to sent().
  bool watching() const { return failing_.on() || queueFull_.on(); }
  // One send's result (bytes, -1 failed, -2 the queue was full) at `now` ms, for the
  // records to `where` ("group:port"). A failed send is told with clnet::LastFailure(), and
  // told again when that reason changes while the sends keep failing.
  void sent(int result, int64_t now, const std::string& where);
  // The conditions being told, and why the sends fail (clnet::LastFailure() when told).
  bool failing() const { return failing_.on(); }
  bool queueFull() const { return queueFull_.on(); }
  const std::string& reason() const { return reason_; }

 private:
  Latch failing_, queueFull_;
  std::string reason_;  // clnet::LastFailure() as last told while failing
  uint64_t unsent_ = 0, dropped_ = 0;
  int64_t lastUnsentMs_ = 0, lastDroppedMs_ = 0;
};

// The senders of the records a client takes in.
class senderWatch {
 public:
  // A record from `from`, in this frame's drain.
  void record(const clnet::Endpoint& from);
  // The end of a frame's drain at `now` ms: tells when a second sender appears and when one
  // of two stops; the one that goes on is followed from then on.
  void frame(int64_t now, const std::string& where);
  // True while two senders are heard.
  bool two() const { return two_.on(); }
  // Whether `from` is the sender followed.
  bool follows(const clnet::Endpoint& from) const { return haveFirst_ && from == first_; }
  // How many senders were heard within kQuietMs before `now`: 0, 1 or 2 (two or more).
  int heard(int64_t now) const {
    if (two_.on()) return 2;
    return haveFirst_ && now - firstSeenMs_ < kQuietMs ? 1 : 0;
  }
  // "address:port" of the sender followed; "0.0.0.0:0" before any record.
  std::string followed() const { return Text(first_); }

  static std::string Text(const clnet::Endpoint& e);

 private:
  clnet::Endpoint first_, other_;  // the sender followed, and another one seen lately
  bool haveFirst_ = false, haveOther_ = false;
  bool sawFirst_ = false, sawOther_ = false;  // in the frame's drain
  int64_t firstSeenMs_ = 0, otherSeenMs_ = 0;
  Latch two_;
};

// Records that a client with a chosen server ignores because another sender sent them.
class ignoredWatch {
 public:
  // A record from `from`, ignored in this frame's drain.
  void ignored(const clnet::Endpoint& from) {
    last_ = from;
    ++count_;
    saw_ = true;
  }
  // True while there is something to tell: ignored records in this frame, or a spell of
  // them not yet ended.
  bool watching() const { return saw_ || ignoring_.on(); }
  // The end of a frame's drain at `now` ms, for the chosen server `server` (dotted text):
  // tells when ignored records start and, after kQuietMs without one, that they stopped.
  void frame(int64_t now, const std::string& server);

 private:
  clnet::Endpoint last_;  // the sender of the last ignored record
  uint64_t count_ = 0;    // ignored in the current spell
  bool saw_ = false;      // in the frame's drain
  int64_t lastMs_ = 0;
  Latch ignoring_;
};

}  // namespace cldiag
