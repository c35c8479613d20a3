/*
 * Turns datagrams into counts of records, loss and order per sender, and those counts into the
 * text for one interval or a whole run. A datagram accepted as a record feeds both the tracker and
 * the detector of its sender, and the detector decides whether the tracker's figures are shown.
 * Ending an interval compares running totals with the snapshot left by the previous one, then
 * takes a new snapshot. Senders that leave the table hand their totals to expired_, which the
 * summary starts from.
 */
#include "monitor_stats.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace clmonitor {

// The totals stay as they are. With missing_ emptied, a late record of the old sequence can no
// longer lower lost_.
void CounterTracker::startAt(uint32_t counter) {
  started_ = true;
  first_ = counter;
  highest_ = counter;
  missing_.clear();
}

void CounterTracker::add(uint32_t counter) {
  // Only the very next record can confirm a restart, so the mark is read and then cleared before
  // any branch returns.
  const bool followsCandidate = candidate_ && counter == candidateCounter_ + 1;
  candidate_ = false;
  if (!started_) {
    // Whatever came before the monitor started is not its to count.
    startAt(counter);
    return;
  }
  if (counter > highest_) {
    const uint32_t gap = counter - highest_ - 1;
    lost_ += gap;
    // Remember only the part of the gap a late record could still fill.
    const uint32_t floor = counter > kWindow ? counter - kWindow : 0;
    // From 10 to 14, lost_ grows by 3 and 11, 12 and 13 are stored. From 10 to 5000 it grows by
    // 4989, but only 3976 to 4999 are stored, so one jump costs at most kWindow insertions.
    for (uint32_t c = (highest_ + 1 > floor ? highest_ + 1 : floor); c < counter; ++c) {
      missing_.insert(c);
    }
    highest_ = counter;
    missing_.erase(missing_.begin(), missing_.lower_bound(floor));
    return;
  }
  if (counter == highest_) {
    ++duplicates_;
    return;
  }
  // The counter is below highest_ here, so the unsigned difference cannot wrap. A counter that
  // wraps from 4294967295 to 0 lands here as well.
  if (highest_ - counter > kWindow) {
    ++restarts_;
    startAt(counter);
    return;
  }
  // Tested before the candidate: after a jump from 10 to 14, late records 11 and 12 also run
  // upward from below, yet they fill gaps and are no restart.
  if (missing_.erase(counter) == 1) {
    // A late record that fills a gap.
    ++reordered_;
    --lost_;
    return;
  }
  if (followsCandidate) {
    // Two records in a row that go on from below: the server started again at the first of
    // them, which was counted as late.
    --reordered_;
    if (candidateCopy_) --duplicates_;
    ++restarts_;
    // With 100 to 105 seen, 1 is counted as reordered; when 2 follows, that is taken back and the
    // sequence starts at 1. The nested call then finds 2 above highest_, so it goes no deeper.
    startAt(candidateCounter_);
    add(counter);
    return;
  }
  ++reordered_;
  // Below first_: a late record from before the monitor saw the sender; new, not a copy.
  candidateCopy_ = counter >= first_;
  if (candidateCopy_) ++duplicates_;
  candidate_ = true;
  candidateCounter_ = counter;
}

void CounterDetector::add(uint32_t counter) {
  if (started_) {
    if (counter == previous_ + 1) {
      ++byOne_;
    } else {
      ++otherSteps_;
    }
  }
  started_ = true;
  previous_ = counter;
}

void MonitorStats::Totals::add(const SenderStats& s) {
  records += s.records;
  other += s.otherSize;
  if (s.detector.counts()) {
    lost += s.counters.lost();
    reordered += s.counters.reordered();
  }
}

void MonitorStats::add(const std::string& sender, const unsigned char* data, int length) {
  auto found = senders_.find(sender);
  if (found == senders_.end()) {
    // A full table turns away only new senders; those already in it are still counted.
    if (senders_.size() >= kMaxSenders) {
      ++untracked_;
      ++untrackedTotal_;
      return;
    }
    found = senders_.emplace(sender, SenderStats{}).first;
    ++sendersSeen_;
  }
  SenderStats& stats = found->second;
  networkPacket record;
  if (clrecord::RecordFromDatagram(data, length, &record)) {
    ++stats.records;
    stats.hasRecord = true;
    stats.last = record;
    // Both are fed from the first record on, so once the detector is satisfied the loss figures
    // also cover the records before that.
    stats.counters.add(clrecord::Counter(record));
    stats.detector.add(clrecord::Counter(record));
  } else {
    ++stats.otherSize;
    stats.lastOtherSize = length;
  }
}

namespace {

std::string SenderLine(const std::string& sender, const SenderStats& stats, double rate) {
  char text[400];
  int used = std::snprintf(text, sizeof(text), "%-15s %4.0f rec/s  ", sender.c_str(), rate);
  auto append = [&](const char* format, auto... values) {
    // snprintf returns the length it wanted, not what fitted, so used can pass the buffer's end;
    // without this test the remaining size would wrap to a huge value.
    if (used < static_cast<int>(sizeof(text))) {
      used += std::snprintf(text + used, sizeof(text) - used, format, values...);
    }
  };
  if (stats.hasRecord) {
    append("colour %d %d %d", stats.last.red, stats.last.green, stats.last.blue);
  } else {
    append("no colour yet");
  }
  const bool counts = stats.detector.counts();
  if (counts) {
    append("  lost %llu  reordered %llu", static_cast<unsigned long long>(stats.counters.lost()),
           static_cast<unsigned long long>(stats.counters.reordered()));
  } else {
    append("  no counter");
  }
  append("  other size %llu", static_cast<unsigned long long>(stats.otherSize));
  if (stats.otherSize > 0) append(" (last %d bytes)", stats.lastOtherSize);
  if (counts && stats.counters.duplicates() > 0) {
    append("  duplicates %llu", static_cast<unsigned long long>(stats.counters.duplicates()));
  }
  if (counts && stats.counters.restarts() > 0) {
    append("  restarts %llu", static_cast<unsigned long long>(stats.counters.restarts()));
  }
  return text;
}

}  // namespace

std::vector<std::string> MonitorStats::tick(double seconds) {
  std::vector<std::string> lines;
  activeSenders_ = 0;
  size_t hidden = 0;
  uint64_t hiddenRecords = 0;
  bool anyDatagram = untracked_ > 0;
  for (auto it = senders_.begin(); it != senders_.end();) {
    SenderStats& stats = it->second;
    const uint64_t recent = stats.records - stats.recordsAtTick;
    const uint64_t datagrams = stats.records + stats.otherSize;
    const bool idle = datagrams == stats.datagramsAtTick;
    stats.recordsAtTick = stats.records;
    stats.datagramsAtTick = datagrams;
    stats.idleSeconds = idle ? stats.idleSeconds + seconds : 0;
    anyDatagram = anyDatagram || !idle;
    // Room for the senders that found none goes first to those that are gone.
    if (stats.idleSeconds >= kExpireSeconds || (idle && untracked_ > 0)) {
      // The totals must be taken before the erase, which destroys the entry that stats refers to.
      expired_.add(stats);
      it = senders_.erase(it);
      continue;
    }
    // Counted ahead of the line limit, so senders without a line of their own are included.
    if (recent > 0) ++activeSenders_;
    if (lines.size() < kMaxLines) {
      lines.push_back(SenderLine(it->first, stats, std::round(static_cast<double>(recent) / seconds)));
    } else {
      ++hidden;
      hiddenRecords += recent;
    }
    ++it;
  }
  if (hidden > 0 || untracked_ > 0) {
    char text[200];
    int used = std::snprintf(text, sizeof(text), "...");
    if (hidden > 0) {
      used += std::snprintf(text + used, sizeof(text) - used, " %zu more sender%s (%.0f rec/s)", hidden,
                            hidden == 1 ? "" : "s", std::round(static_cast<double>(hiddenRecords) / seconds));
    }
    if (untracked_ > 0) {
      std::snprintf(text + used, sizeof(text) - used, "%s %llu datagrams from senders beyond the table's %zu",
                    hidden > 0 ? ";" : "", static_cast<unsigned long long>(untracked_), kMaxSenders);
    }
    lines.emplace_back(text);
  }
  // Cleared only now, because the loop uses it to decide whether idle senders must make room.
  untracked_ = 0;
  quiet_ = anyDatagram ? 0 : quiet_ + seconds;
  return lines;
}

std::string MonitorStats::summary(double seconds) const {
  // Works on a copy, so live senders are not added to expired_ and a later call does not count
  // them twice.
  Totals all = expired_;
  for (const auto& [sender, stats] : senders_) all.add(stats);
  char text[240];
  std::snprintf(text, sizeof(text),
                "summary: %.0f s, %llu sender%s, %llu records, %llu lost, %llu reordered, "
                "%llu of other size",
                seconds, static_cast<unsigned long long>(sendersSeen_), sendersSeen_ == 1 ? "" : "s",
                static_cast<unsigned long long>(all.records), static_cast<unsigned long long>(all.lost),
                static_cast<unsigned long long>(all.reordered), static_cast<unsigned long long>(all.other));
  std::string line = text;
  if (untrackedTotal_ > 0) {
    line += ", " + std::to_string(untrackedTotal_) + " from senders beyond the table";
  }
  return line;
}

}  // namespace clmonitor
