// The monitor's side of the room's key: which status datagrams it takes as reports.
//
// A keyed report (statusReport.h) is taken only when its tag is right and it is newer than
// every report taken before from the same instance: the tag covers the report's "id",
// "started" and "seq", so a forger can neither write one nor change one, and a recording
// replayed later is older than what the monitor already took. Newer means, for the instance's
// id:
//   - a later "seq" of the same "started" (one run of the instance);
//   - for a "started" not seen yet, one not before the latest "started" taken from the
//     same "address" (the instance's own, in the report): a restart, or another machine
//     that shares the id (a clone, which the table flags).
// A monitor started after a recording was made cannot tell it from the real thing until the
// instance reports again; the key keeps out those who do not hold it, not a replay to a
// monitor that has never heard the instance.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "linkKey.h"

namespace clmonitor {

class reportKey {
 public:
  explicit reportKey(const clkey::Key& key) : key_(key) {}

  enum class Verdict {
    taken,     // the report's text is data[0, *textLength)
    notKeyed,  // no tag: a report of an instance without the key, or anything else
    badTag,    // the tag is wrong: another key, a forgery, a changed byte
    notReport, // tag right, but no report with an id and a start time
    replayed,  // tag right, not newer than a report taken before
  };
  Verdict admit(const char* data, std::size_t length, std::size_t* textLength);

  // Instances remembered, and per instance its runs and its addresses; the oldest give way.
  static constexpr std::size_t kMaxInstances = 4096;
  static constexpr std::size_t kMaxRuns = 8;

 private:
  struct Run {
    int64_t started = 0;
    uint32_t seq = 0;
  };
  struct Instance {
    std::vector<Run> runs;                   // at most kMaxRuns, the latest starts
    std::map<std::string, int64_t> latest;   // address: the latest start taken from it
    uint64_t used = 0;                       // when it last took a report, in admits
  };

  clkey::Key key_;
  std::map<std::string, Instance> instances_;
  uint64_t admits_ = 0;
};

}  // namespace clmonitor
