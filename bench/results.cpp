/*
 * Formats benchmark goals as Markdown tables and judges them against their bounds. Printing goes
 * over the list twice, first for goals without a target and then for the judged ones, and builds
 * each cell with the two formatting functions.
 */
#include "results.h"

#include <cstdio>

namespace clbench {

// Visible to other files because the header declares it extern; a namespace-level const is
// otherwise local to its file.
const char kResultsHeader[] = "| Goal | Value [95% interval] | Target | Verdict |";

std::string FormatValue(const Interval& value, Unit unit) {
  char text[96];
  switch (unit) {
    case Unit::kRatio:
      return Format(value);
    case Unit::kMs:
      std::snprintf(text, sizeof text, "%.2f ms [%.2f, %.2f]", value.median, value.low,
                    value.high);
      return text;
    case Unit::kCount:
      // An interval that rounds to the value but differs from it is still printed in full.
      if (value.low == value.median && value.high == value.median) {
        std::snprintf(text, sizeof text, "%.0f", value.median);
      } else {
        std::snprintf(text, sizeof text, "%.0f [%.0f, %.0f]", value.median, value.low,
                      value.high);
      }
      return text;
  }
  return "";
}

std::string FormatTarget(const Goal& goal) {
  if (goal.target == Target::kNone) return "";
  // Any target other than kMinSpeed that gets here is an upper bound.
  const char* sign = goal.target == Target::kMinSpeed ? ">=" : "<=";
  char text[96];
  switch (goal.unit) {
    case Unit::kRatio: std::snprintf(text, sizeof text, "%s %.2f", sign, goal.bound); break;
    case Unit::kMs: std::snprintf(text, sizeof text, "%s %.2f ms", sign, goal.bound); break;
    case Unit::kCount: std::snprintf(text, sizeof text, "%s %.0f", sign, goal.bound); break;
  }
  std::string out = text;
  if (!goal.boundIs.empty()) out += " (" + goal.boundIs + ")";
  return out;
}

bool PrintGoals(const std::vector<Goal>& goals) {
  bool header = false;
  for (const Goal& g : goals) {
    if (g.target != Target::kNone) continue;
    // The heading waits for the first matching row, so an empty table prints nothing.
    if (!header) std::printf("\n%s\n|---|---|\n", "| For orientation | Value [95% interval] |");
    header = true;
    std::printf("| %s | %s |\n", g.what.c_str(), FormatValue(g.value, g.unit).c_str());
  }
  header = false;
  bool missed = false;
  for (const Goal& g : goals) {
    if (g.target == Target::kNone) continue;
    if (!header) std::printf("\n%s\n|---|---|---|---|\n", kResultsHeader);
    header = true;
    // The verdict comes from the unrounded value and bound, so two figures that print alike can
    // still miss.
    const Verdict v = Judge(g.value, g.target, g.bound);
    missed = missed || v == Verdict::kMissed;
    std::printf("| %s | %s | %s | %s |\n", g.what.c_str(), FormatValue(g.value, g.unit).c_str(),
                FormatTarget(g).c_str(), Name(v));
  }
  std::printf("\n");
  return missed;
}

}  // namespace clbench
