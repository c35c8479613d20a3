/*
 * Decides when a condition on the link starts and when it has ended, and says a line at each
 * change. sendWatch judges a result as soon as it is given; the two receiving watches only note
 * records during a drain and judge in frame(), which clears those notes. Times come from the
 * caller in milliseconds and must be from one clock, as ends are found by subtraction.
 */
#include "linkWatch.h"

#include "ofxUDPManager.h"

namespace cldiag {

void sendWatch::sent(int result, int64_t now, const std::string& where) {
  // Tested first because this code is negative too and would otherwise count as a failed send.
  if (result == ofxUDPManager::kTimeLimitPassed) {  // the limit is 0: the queue is full
    ++dropped_;
    lastDroppedMs_ = now;
    if (queueFull_.start()) {
      Say("the network takes records slower than the server sends them; records to %s "
          "are dropped while the send queue is full",
          where.c_str());
    }
  } else if (result < 0) {
    ++unsent_;
    lastUnsentMs_ = now;
    if (failing_.start()) {
      Say("records cannot be sent to %s (%s); the server goes on and tries every frame", where.c_str(),
          clnet::LastFailure());
      reason_ = clnet::LastFailure();
    } else if (reason_ != clnet::LastFailure()) {
      reason_ = clnet::LastFailure();
      Say("records still cannot be sent to %s, now for another reason (%s)", where.c_str(), reason_.c_str());
    }
  }
  // end() comes last so that it is asked only after the quiet time: with the last drop at 10000
  // ms, from 12500 ms on.
  if (queueFull_.on() && now - lastDroppedMs_ >= kQuietMs && queueFull_.end()) {
    Say("records go out to %s again; %llu were dropped while the send queue was full", where.c_str(),
        static_cast<unsigned long long>(dropped_));
    dropped_ = 0;
  }
  if (failing_.on() && now - lastUnsentMs_ >= kQuietMs && failing_.end()) {
    Say("records go out to %s again; %llu could not be sent", where.c_str(), static_cast<unsigned long long>(unsent_));
    unsent_ = 0;
  }
}

void senderWatch::record(const clnet::Endpoint& from) {
  if (!haveFirst_) {
    first_ = from;
    haveFirst_ = true;
  }
  if (from == first_) {
    sawFirst_ = true;
  } else {
    // Holds the latest sender that is not the followed one, so a third sender overwrites the
    // second.
    other_ = from;
    sawOther_ = true;
  }
}

std::string senderWatch::Text(const clnet::Endpoint& e) {
  char address[clnet::kAddressTextSize];
  clnet::FormatDottedDecimal(e.address, address);
  return std::string(address) + ":" + std::to_string(e.port);
}

void senderWatch::frame(int64_t now, const std::string& where) {
  if (sawFirst_) firstSeenMs_ = now;
  if (sawOther_) {
    otherSeenMs_ = now;
    haveOther_ = true;
  }
  sawFirst_ = sawOther_ = false;
  if (!haveOther_) return;
  const bool firstGone = now - firstSeenMs_ >= kQuietMs;
  const bool otherGone = now - otherSeenMs_ >= kQuietMs;
  // A replacement server heard within 2.5 s of the old one's last record is therefore told as a
  // second sender.
  if (!firstGone && !otherGone) {
    if (two_.start()) {
      Say("records from two senders on %s: %s and %s; run one server only, or the clients "
          "flicker between them",
          where.c_str(), Text(first_).c_str(), Text(other_).c_str());
    }
    return;
  }
  if (firstGone && !otherGone) {
    // The time moves along with the sender, or heard() would take the new one for silent. With the
    // first last seen at 1000 ms and the other at 3400, the other is followed from 3500 on.
    first_ = other_;
    firstSeenMs_ = otherSeenMs_;
  }
  haveOther_ = false;
  if (two_.end()) Say("records from one sender again on %s: %s", where.c_str(), Text(first_).c_str());
}

void ignoredWatch::frame(int64_t now, const std::string& server) {
  if (saw_) {
    saw_ = false;
    lastMs_ = now;
    if (ignoring_.start()) {
      Say("records from %s are not from the server %s and are ignored", senderWatch::Text(last_).c_str(),
          server.c_str());
    }
    return;
  }
  if (now - lastMs_ >= kQuietMs && ignoring_.end()) {
    Say("no more records from other senders; %llu were ignored", static_cast<unsigned long long>(count_));
    count_ = 0;
  }
}

}  // namespace cldiag
