// A main for the benchmark binaries that measures colourlink's paths against their bare
// baselines in one run. It runs every benchmark once (shown, not counted), then in rounds
// that take turns between a path and its baseline so that a change in the machine's load
// falls on both; each round gives one ratio per comparison. The table ends with the median ratio,
// its 95% confidence interval and the verdict against the target: held, missed, or
// inconclusive when the interval straddles the target even after the last round. The
// comparisons with a target follow as rows of the results table (results.h).
#pragma once

#include <string>
#include <vector>

#include "interval.h"

namespace clbench {

struct Comparison {
  std::string path;      // benchmark name with its arguments, e.g. "BM_ClientDrain/4096"
  std::string baseline;  // the same for the baseline
  Target target = Target::kNone;
  double bound = 0;
  // Its row in the results table, e.g. "server send on loopback, speed against bare
  // sendto"; "PATH / BASELINE" when empty.
  std::string goal{};
};

// A benchmark whose own time per iteration is the goal, in the rounds beside the
// comparisons: the median over the rounds, at most boundMs.
struct TimeGoal {
  std::string path;  // benchmark name with its arguments
  double boundMs = 0;
  std::string goal;  // its row in the results table
  std::string boundIs{};
};

// Runs the benchmarks the command line selects and prints the table. At least
// --rounds_min rounds (default 6, the fewest that give a 95% interval), then more for the
// targets still inconclusive, up to --rounds_max (default 30) or --rounds_seconds of
// wall time (default 600). Returns 1 when a target was missed or a benchmark failed,
// 2 on a bad command line, and 0 otherwise (inconclusive included: the table says so).
int RunWithRatios(int argc, char** argv, const std::vector<Comparison>& table,
                  const std::vector<TimeGoal>& timed = {});

}  // namespace clbench
