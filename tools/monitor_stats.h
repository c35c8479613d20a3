// What colourlink-monitor counts, kept apart from its socket so that it can be tested
// in-process: loss and reordering from the frame counter the server writes into the
// record's reserved field (networkPacket.h), and the per-sender table shown once a second.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "networkPacket.h"

namespace clmonitor {

// Loss and order of one sender's frame counters.
//   lost:       counters skipped over and not received later. A gap counts as lost when the
//               counter jumps past it and stops counting when a late record fills it.
//   reordered:  records whose counter is below the highest seen (late records, also late
//               copies).
//   duplicates: records whose counter had been seen already.
//   restarts:   a counter more than kWindow below the highest is taken as the server
//               starting again (or the counter wrapping); the sequence starts anew there
//               and that record counts as neither lost nor reordered. Gaps left open at
//               that point stay lost.
// Only the last kWindow counters below the highest are remembered, so a record later than
// that is a restart and a gap older than that can no longer be filled.
class CounterTracker {
 public:
  static constexpr uint32_t kWindow = 1024;

  void add(uint32_t counter);

  uint64_t lost() const { return lost_; }
  uint64_t reordered() const { return reordered_; }
  uint64_t duplicates() const { return duplicates_; }
  uint64_t restarts() const { return restarts_; }

 private:
  void startAt(uint32_t counter);

  bool started_ = false;
  uint32_t first_ = 0;    // counter the current sequence was first seen at
  uint32_t highest_ = 0;  // highest counter of the current sequence
  std::set<uint32_t> missing_;  // open gaps within kWindow below highest_
  uint64_t lost_ = 0;
  uint64_t reordered_ = 0;
  uint64_t duplicates_ = 0;
  uint64_t restarts_ = 0;
};

// Everything seen from one sender address.
struct SenderStats {
  uint64_t records = 0;         // 16-byte datagrams
  uint64_t otherSize = 0;       // datagrams of any other length, 0 included
  int lastOtherSize = -1;       // length of the last of those
  bool hasRecord = false;
  networkPacket last{};         // the last record, when hasRecord
  CounterTracker counters;
  uint64_t recordsAtTick = 0;   // `records` when the last interval ended
};

class MonitorStats {
 public:
  // One datagram of `length` bytes from `sender` (dotted-decimal).
  void add(const std::string& sender, const unsigned char* data, int length);

  // Ends an interval of `seconds` (> 0): one line per sender seen so far, sorted by address text:
  //   "198.51.100.10  60 rec/s  colour 12 34 190  lost 0  reordered 0  other size 0"
  // with " (last 20 bytes)" after a non-zero other-size count, "  restarts N" and
  // "  duplicates N" when not zero, and "no colour yet" while only other sizes came.
  std::vector<std::string> tick(double seconds);

  // Senders that sent at least one record during the last interval that tick() ended.
  int activeSenders() const { return activeSenders_; }

  // "summary: 3 s, 2 senders, 180 records, 4 lost, 1 reordered, 1 of other size"
  std::string summary(double seconds) const;

  const std::map<std::string, SenderStats>& senders() const { return senders_; }

 private:
  std::map<std::string, SenderStats> senders_;
  int activeSenders_ = 0;
};

}  // namespace clmonitor
