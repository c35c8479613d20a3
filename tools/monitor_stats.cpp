#include "monitor_stats.h"

#include <cmath>
#include <cstdio>

namespace clmonitor {

void CounterTracker::startAt(uint32_t counter) {
  started_ = true;
  first_ = counter;
  highest_ = counter;
  missing_.clear();
}

void CounterTracker::add(uint32_t counter) {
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
  if (highest_ - counter > kWindow) {
    ++restarts_;
    startAt(counter);
    return;
  }
  ++reordered_;
  if (missing_.erase(counter) == 1) {
    --lost_;
  } else if (counter >= first_) {
    ++duplicates_;
  }
  // Below first_: a late record from before the monitor saw the sender; new, not a copy.
}

void MonitorStats::add(const std::string& sender, const unsigned char* data, int length) {
  SenderStats& stats = senders_[sender];
  networkPacket record;
  if (length >= 0 && clrecord::DecodeRecord(data, static_cast<std::size_t>(length), &record)) {
    ++stats.records;
    stats.hasRecord = true;
    stats.last = record;
    stats.counters.add(clrecord::Counter(record));
  } else {
    ++stats.otherSize;
    stats.lastOtherSize = length;
  }
}

std::vector<std::string> MonitorStats::tick(double seconds) {
  std::vector<std::string> lines;
  activeSenders_ = 0;
  for (auto& [address, stats] : senders_) {
    const uint64_t recent = stats.records - stats.recordsAtTick;
    stats.recordsAtTick = stats.records;
    if (recent > 0) ++activeSenders_;
    char text[320];
    int used = std::snprintf(text, sizeof(text), "%-15s %4.0f rec/s  ", address.c_str(),
                             std::round(static_cast<double>(recent) / seconds));
    if (stats.hasRecord) {
      used += std::snprintf(text + used, sizeof(text) - used, "colour %d %d %d", stats.last.red,
                            stats.last.green, stats.last.blue);
    } else {
      used += std::snprintf(text + used, sizeof(text) - used, "no colour yet");
    }
    used += std::snprintf(text + used, sizeof(text) - used,
                          "  lost %llu  reordered %llu  other size %llu",
                          static_cast<unsigned long long>(stats.counters.lost()),
                          static_cast<unsigned long long>(stats.counters.reordered()),
                          static_cast<unsigned long long>(stats.otherSize));
    if (stats.otherSize > 0) {
      used += std::snprintf(text + used, sizeof(text) - used, " (last %d bytes)",
                            stats.lastOtherSize);
    }
    if (stats.counters.duplicates() > 0) {
      used += std::snprintf(text + used, sizeof(text) - used, "  duplicates %llu",
                            static_cast<unsigned long long>(stats.counters.duplicates()));
    }
    if (stats.counters.restarts() > 0) {
      std::snprintf(text + used, sizeof(text) - used, "  restarts %llu",
                    static_cast<unsigned long long>(stats.counters.restarts()));
    }
    lines.emplace_back(text);
  }
  return lines;
}

std::string MonitorStats::summary(double seconds) const {
  uint64_t records = 0, lost = 0, reordered = 0, other = 0;
  for (const auto& [address, stats] : senders_) {
    records += stats.records;
    lost += stats.counters.lost();
    reordered += stats.counters.reordered();
    other += stats.otherSize;
  }
  char text[200];
  std::snprintf(text, sizeof(text),
                "summary: %.0f s, %zu sender%s, %llu records, %llu lost, %llu reordered, "
                "%llu of other size",
                seconds, senders_.size(), senders_.size() == 1 ? "" : "s",
                static_cast<unsigned long long>(records), static_cast<unsigned long long>(lost),
                static_cast<unsigned long long>(reordered),
                static_cast<unsigned long long>(other));
  return text;
}

}  // namespace clmonitor
