// What colourlink-monitor counts, kept apart from its socket so that it can be tested
// in-process: the records a client would apply (the datagram rule of networkPacket.h),
// loss and reordering from the frame counter a server may write into the record's
// reserved field, and the per-sender table shown once a second, bounded however many
// senders there are.
#pragma once

#include <cstddef>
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
//   restarts:   the server starting again (or the counter wrapping): a counter more than
//               kWindow below the highest, or two records in a row that go on from below
//               the highest without filling a gap (a restart after a short run). The
//               sequence starts anew at the first of them, which counts as neither lost,
//               reordered nor a duplicate. Gaps left open at that point stay lost.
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
  // The last record, when it came from below and filled no gap: a late copy, or the first
  // record of a server that started again, which the next record tells.
  bool candidate_ = false;
  bool candidateCopy_ = false;  // it was counted as a duplicate too
  uint32_t candidateCounter_ = 0;
};

// Whether a sender's reserved bytes are a counter: most steps between its records advance
// by one. Reserved bytes left at 0, or used for something else, are not.
class CounterDetector {
 public:
  void add(uint32_t counter);
  bool counts() const { return byOne_ >= 2 && byOne_ > otherSteps_; }

 private:
  bool started_ = false;
  uint32_t previous_ = 0;
  uint64_t byOne_ = 0, otherSteps_ = 0;
};

// Everything seen from one sender (address and port).
struct SenderStats {
  uint64_t records = 0;         // datagrams a client applies (1 to 16 bytes)
  uint64_t otherSize = 0;       // empty datagrams and datagrams over 16 bytes
  int lastOtherSize = -1;       // length of the last of those
  bool hasRecord = false;
  networkPacket last{};         // the last record, when hasRecord
  CounterTracker counters;
  CounterDetector detector;
  uint64_t recordsAtTick = 0;   // `records` when the last interval ended
  uint64_t datagramsAtTick = 0; // records + otherSize when the last interval ended
  double idleSeconds = 0;       // since its last datagram, counted in whole intervals
};

class MonitorStats {
 public:
  // The table holds at most this many senders; datagrams from further senders are only
  // counted, so a flood of source addresses cannot grow it.
  static constexpr size_t kMaxSenders = 1000;
  // One tick shows at most this many senders, then one line for the rest.
  static constexpr size_t kMaxLines = 20;
  // A sender with no datagram for this long leaves the table (its counts stay in the
  // summary).
  static constexpr double kExpireSeconds = 10;

  // One datagram of `length` bytes from `sender` ("address:port").
  void add(const std::string& sender, const unsigned char* data, int length);

  // Ends an interval of `seconds` (> 0): one line per sender in the table, sorted by its
  // text, at most kMaxLines of them:
  //   "198.51.100.10:20290   60 rec/s  colour 12 34 190  lost 0  reordered 0  other size 0"
  // with " (last 20 bytes)" after a non-zero other-size count, "  restarts N" and
  // "  duplicates N" when not zero, "no colour yet" while only other sizes came, and
  // "no counter" instead of the loss and order counts for a sender whose reserved bytes do
  // not count. Then, when some were not shown or found no room, one line:
  //   "... 980 more senders (1200 rec/s); 5000 datagrams from senders beyond the table's 1000"
  // Senders idle for kExpireSeconds leave the table, and while datagrams find no room,
  // every sender that was idle for the whole interval leaves it at once.
  std::vector<std::string> tick(double seconds);

  // Senders that sent at least one record during the last interval that tick() ended.
  int activeSenders() const { return activeSenders_; }
  // Whether any datagram was ever added.
  bool anySeen() const { return sendersSeen_ > 0 || untrackedTotal_ > 0; }
  // Seconds, in whole intervals, since the last interval with a datagram from anyone.
  double quietSeconds() const { return quiet_; }

  // "summary: 3 s, 2 senders, 180 records, 4 lost, 1 reordered, 1 of other size", over
  // every sender seen, expired ones included; loss and order of counting senders only.
  std::string summary(double seconds) const;

  const std::map<std::string, SenderStats>& senders() const { return senders_; }

 private:
  struct Totals {
    uint64_t records = 0, lost = 0, reordered = 0, other = 0;
    void add(const SenderStats& s);
  };

  std::map<std::string, SenderStats> senders_;
  Totals expired_;              // what senders that left the table had
  uint64_t sendersSeen_ = 0;    // senders ever given a place in the table
  uint64_t untracked_ = 0;      // datagrams from senders without a place, this interval
  uint64_t untrackedTotal_ = 0;
  double quiet_ = 0;
  int activeSenders_ = 0;
};

}  // namespace clmonitor
