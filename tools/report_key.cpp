/*
 * Judges one datagram by tag, then content, then freshness, and touches its memory only once all
 * three hold, so a refused datagram leaves no trace. admit() looks the instance up first to judge
 * and again to record. Any eviction of an instance falls between the two, before the new entry is
 * made.
 */
#include "report_key.h"

#include <algorithm>

#include "statusReport.h"

namespace clmonitor {

// *textLength is written only together with Verdict::taken; on any other verdict it keeps what the
// caller had in it.
reportKey::Verdict reportKey::admit(const char* data, std::size_t length, std::size_t* textLength) {
  std::size_t text = 0;
  switch (clstatus::OpenKeyedReport(key_, data, length, &text)) {
    case clstatus::KeyedRefusal::notKeyed:
      return Verdict::notKeyed;
    case clstatus::KeyedRefusal::badTag:
      return Verdict::badTag;
    case clstatus::KeyedRefusal::none:
      break;
  }
  clstatus::Report report;
  if (!clstatus::DecodeReport(data, text, &report) || report.instanceId.empty() || report.startedAt <= 0) {
    return Verdict::notReport;
  }

  auto found = instances_.find(report.instanceId);
  if (found != instances_.end()) {
    Instance& seen = found->second;
    auto run = std::find_if(seen.runs.begin(), seen.runs.end(),
                            [&](const Run& r) { return r.started == report.startedAt; });
    if (run != seen.runs.end()) {
      // An equal number is refused as well: after 7, both 6 and 7 are replays and 8 passes.
      if (report.sequence <= run->seq) return Verdict::replayed;
    } else {
      // With 500 as the latest start from this address, an unseen start of 400 is refused; from an
      // address not yet kept, 400 goes on to the next test.
      auto from = seen.latest.find(report.address);
      if (from != seen.latest.end() && report.startedAt < from->second) return Verdict::replayed;
      // Older than every run kept, when no more are kept: a recording of a run forgotten.
      if (seen.runs.size() >= kMaxRuns &&
          std::all_of(seen.runs.begin(), seen.runs.end(), [&](const Run& r) { return report.startedAt < r.started; })) {
        return Verdict::replayed;
      }
    }
  } else if (instances_.size() >= kMaxInstances) {
    // Only reports with the key come here, so this takes many instances; the one silent
    // longest is forgotten.
    auto oldest = std::min_element(instances_.begin(), instances_.end(),
                                   [](const auto& a, const auto& b) { return a.second.used < b.second.used; });
    // `used` holds the admit count, not a time, so the smallest value marks the instance that has
    // waited longest.
    instances_.erase(oldest);
  }

  Instance& seen = instances_[report.instanceId];
  seen.used = ++admits_;
  auto run = std::find_if(seen.runs.begin(), seen.runs.end(),
                          [&](const Run& r) { return r.started == report.startedAt; });
  if (run != seen.runs.end()) {
    run->seq = report.sequence;
  } else {
    // The test above refused a start older than every kept run, so the run dropped here is older
    // than the one added.
    if (seen.runs.size() >= kMaxRuns) {
      seen.runs.erase(std::min_element(seen.runs.begin(), seen.runs.end(),
                                       [](const Run& a, const Run& b) { return a.started < b.started; }));
    }
    seen.runs.push_back(Run{report.startedAt, report.sequence});
  }
  auto from = seen.latest.find(report.address);
  if (from == seen.latest.end()) {
    if (seen.latest.size() >= kMaxRuns) {
      seen.latest.erase(std::min_element(seen.latest.begin(), seen.latest.end(),
                                         [](const auto& a, const auto& b) { return a.second < b.second; }));
    }
    seen.latest[report.address] = report.startedAt;
  } else {
    // A kept older run may still report with a higher sequence; max() stops it from moving the
    // address's latest start back.
    from->second = std::max(from->second, report.startedAt);
  }
  *textLength = text;
  return Verdict::taken;
}

}  // namespace clmonitor
