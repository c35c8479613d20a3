#include "ratio_report.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>

namespace clbench {
namespace {

// Keeps the median of every benchmark, keyed by name and arguments only (without the
// "/manual_time" or "/real_time" decoration).
class MedianCollector : public benchmark::ConsoleReporter {
 public:
  MedianCollector() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) {
        failed_[Key(run)] = run.error_message;
        continue;
      }
      if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "median") continue;
      medianNs_[Key(run)] =
          run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9;
    }
  }
  // One repetition only: its single run is the median.
  void ReportSingles(const std::vector<Run>& runs) {
    for (const Run& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      medianNs_.emplace(Key(run), run.GetAdjustedRealTime() /
                                      benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9);
    }
  }

  const std::map<std::string, double>& medians() const { return medianNs_; }
  const std::map<std::string, std::string>& failures() const { return failed_; }

 private:
  static std::string Key(const Run& run) {
    std::string key = run.run_name.function_name;
    if (!run.run_name.args.empty()) key += "/" + run.run_name.args;
    return key;
  }
  std::map<std::string, double> medianNs_;
  std::map<std::string, std::string> failed_;
};

class SinglesToo : public MedianCollector {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    MedianCollector::ReportRuns(runs);
    ReportSingles(runs);
  }
};

bool HasFlag(int argc, char** argv, const char* prefix) {
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], prefix, std::strlen(prefix)) == 0) return true;
  }
  return false;
}

std::string Ns(double ns) {
  char text[32];
  if (ns >= 1e6) {
    std::snprintf(text, sizeof(text), "%.3f ms", ns / 1e6);
  } else if (ns >= 1e4) {
    std::snprintf(text, sizeof(text), "%.1f us", ns / 1e3);
  } else {
    std::snprintf(text, sizeof(text), "%.0f ns", ns);
  }
  return text;
}

}  // namespace

int RunWithRatios(int argc, char** argv, const std::vector<Comparison>& table) {
  std::vector<char*> args(argv, argv + argc);
  static char repetitions[] = "--benchmark_repetitions=5";
  static char aggregatesOnly[] = "--benchmark_display_aggregates_only=true";
  // Repetitions of a path and its baseline take turns, so that a change in the machine's
  // load during the run falls on both.
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  if (!HasFlag(argc, argv, "--benchmark_repetitions")) args.push_back(repetitions);
  if (!HasFlag(argc, argv, "--benchmark_display_aggregates_only") &&
      !HasFlag(argc, argv, "--benchmark_report_aggregates_only")) {
    args.push_back(aggregatesOnly);
  }
  if (!HasFlag(argc, argv, "--benchmark_enable_random_interleaving")) args.push_back(interleave);
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 2;

  SinglesToo collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  benchmark::Shutdown();

  // The reporter writes through std::cout, the table through stdio.
  std::cout.flush();
  const auto& medians = collector.medians();
  std::printf("\n%-34s %-34s %12s %12s %8s  %s\n", "path", "baseline", "path", "baseline",
              "ratio", "target");
  bool missed = false;
  for (const Comparison& c : table) {
    const auto path = medians.find(c.path);
    const auto base = medians.find(c.baseline);
    if (path == medians.end() || base == medians.end()) continue;  // filtered out or failed
    // kMaxCost rows show the cost ratio, all others the speed ratio.
    const double ratio = c.target == Target::kMaxCost ? path->second / base->second
                                                      : base->second / path->second;
    std::string verdict = "-";
    if (c.target != Target::kNone) {
      const bool held = c.target == Target::kMinSpeed ? ratio >= c.bound : ratio <= c.bound;
      missed = missed || !held;
      char text[48];
      std::snprintf(text, sizeof(text), "%s %s %.2f %s",
                    c.target == Target::kMinSpeed ? "speed" : "cost",
                    c.target == Target::kMinSpeed ? ">=" : "<=", c.bound,
                    held ? "held" : "MISSED");
      verdict = text;
    } else {
      verdict = "speed (orientation)";
    }
    std::printf("%-34s %-34s %12s %12s %8.3f  %s\n", c.path.c_str(), c.baseline.c_str(),
                Ns(path->second).c_str(), Ns(base->second).c_str(), ratio, verdict.c_str());
  }
  std::printf("(median real time per iteration; speed = baseline time / path time, "
              "cost = path time / baseline time)\n");
  for (const auto& [name, why] : collector.failures()) {
    std::printf("%s failed: %s\n", name.c_str(), why.c_str());
    missed = true;
  }
  std::fflush(stdout);
  return missed ? 1 : 0;
}

QuietStdout::QuietStdout() {
  std::cout.flush();
  std::fflush(stdout);
  saved_ = dup(STDOUT_FILENO);
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null >= 0) {
    dup2(null, STDOUT_FILENO);
    close(null);
  }
}

QuietStdout::~QuietStdout() {
  std::fflush(stdout);
  if (saved_ >= 0) {
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
  }
}

}  // namespace clbench
