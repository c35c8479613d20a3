// The results table every benchmark binary ends with, one row per goal, in the form
// bench/README.md keeps:
//   | Goal | Value [95% interval] | Target | Verdict |
//   | pointer to client line at 60 Hz, p99 | 30.18 ms [28.95, 35.05] | <= 33.33 ms (2 frames) | inconclusive |
// scripts/bench.sh and scripts/bench-scale.sh gather the rows of every binary they ran into
// one such table (bench/results_table.sh).
#pragma once

#include <string>
#include <vector>

#include "interval.h"

namespace clbench {

enum class Unit {
  kRatio,  // "0.956 [0.906, 1.133]"
  kMs,     // "17.15 ms [16.22, 17.86]"
  kCount,  // "0", or "3 [1, 5]" when the interval is not the value alone
};

struct Goal {
  std::string what;
  Interval value;
  Target target = Target::kNone;  // kNone: shown for orientation, not a row of the results
  double bound = 0;
  Unit unit = Unit::kRatio;
  std::string boundIs{};  // what the bound stands for, e.g. "2 frames"; shown after it
};

std::string FormatValue(const Interval& value, Unit unit);
// ">= 0.90", "<= 33.33 ms (2 frames)", "<= 0"; empty for orientation.
std::string FormatTarget(const Goal& goal);

extern const char kResultsHeader[];  // the table's header line, without its newline

// Prints the goals without a target as a table for orientation, then the others as the
// results table (each only when it has rows). True when a goal was missed.
bool PrintGoals(const std::vector<Goal>& goals);

}  // namespace clbench
