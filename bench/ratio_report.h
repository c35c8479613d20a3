// A main for the benchmark binaries that measures colourlink's paths and their bare
// baselines in one run (five repetitions unless the command line asks otherwise) and ends
// with a table: the median time of each path, the median of its baseline, and their
// ratio against the target.
#pragma once

#include <string>
#include <vector>

namespace clbench {

enum class Target {
  kNone,     // shown for orientation only
  kMinSpeed, // baseline time / path time must be at least `bound`
  kMaxCost,  // path time / baseline time must be at most `bound`
};

struct Comparison {
  std::string path;      // benchmark name with its arguments, e.g. "BM_ClientDrain/4096"
  std::string baseline;  // the same for the baseline
  Target target = Target::kNone;
  double bound = 0;
};

// Runs every registered benchmark and prints the table. Returns 0, or 1 when a target with
// both sides measured was missed (and 2 on a bad command line).
int RunWithRatios(int argc, char** argv, const std::vector<Comparison>& table);

// Sends standard output to /dev/null while it lives: the program's paths print to it.
class QuietStdout {
 public:
  QuietStdout();
  ~QuietStdout();
  QuietStdout(const QuietStdout&) = delete;
  QuietStdout& operator=(const QuietStdout&) = delete;

 private:
  int saved_;
};

}  // namespace clbench
