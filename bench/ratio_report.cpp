/*
 * Runs the selected benchmarks once in full, then repeats the compared ones in rounds and judges
 * the ratios. A collector stands in for the console reporter and files each time under benchmark
 * key and round, so it must be told the round before the benchmarks of that round start. The round
 * loop reads those times back to decide which targets still need data, and the final tables are
 * computed from the same times. Round 0 decides what takes part: a comparison with a side that
 * gave no time there is dropped.
 */
#include "ratio_report.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <set>

#include "results.h"

namespace clbench {
namespace {

// Real time per iteration of every run, by name and arguments only (without the
// "/manual_time" or "/real_time" decoration) and by round. Round 0 runs everything in the
// order registered and goes to the console; the rounds after it only count.
using Rounds = std::map<int, double>;
class RoundCollector : public benchmark::ConsoleReporter {
 public:
  RoundCollector() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
  bool ReportContext(const Context& context) override {
    // Returning false would make the library skip the benchmarks, so a quiet round reports success
    // without printing.
    return quiet_ || ConsoleReporter::ReportContext(context);
  }
  void ReportRuns(const std::vector<Run>& runs) override {
    if (!quiet_) ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const std::string key = Key(run);
      // A failed run gives no time, so its round yields no ratio. The entry stays even if a later
      // round succeeds, and makes the exit code 1.
      if (run.error_occurred) {
        failed_[key] = run.error_message;
        continue;
      }
      if (run.run_type != Run::RT_Iteration) continue;
      fullName_[key] = run.benchmark_name();
      // The adjusted time is per iteration in the run's own unit, and the multiplier is that
      // unit's count per second. A run of 2.5 ms gives 2.5 / 1e3 * 1e9 = 2500000 ns.
      ns_[key][round_] =
          run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9;
    }
  }
  void Finalize() override {
    if (!quiet_) ConsoleReporter::Finalize();
  }

  void startRound(int round) {
    round_ = round;
    quiet_ = round > 0;
  }
  std::map<std::string, Rounds>& times() { return ns_; }
  const std::map<std::string, std::string>& fullNames() const { return fullName_; }
  const std::map<std::string, std::string>& failures() const { return failed_; }

 private:
  // Must produce the same spelling as the names in the comparison table, such as
  // "BM_ClientDrain/4096", because times are looked up by it.
  static std::string Key(const Run& run) {
    std::string key = run.run_name.function_name;
    if (!run.run_name.args.empty()) key += "/" + run.run_name.args;
    return key;
  }
  bool quiet_ = false;
  int round_ = 0;
  std::map<std::string, Rounds> ns_;
  std::map<std::string, std::string> fullName_;
  std::map<std::string, std::string> failed_;
};

// Switches to microseconds only from 10000 ns, so 9999 prints as "9999 ns" and 12345 as "12.3 us".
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

// Turns a benchmark name into a filter that matches it alone. Without the closing "$", a name
// ending in "/1" would also select "/16"; the escapes keep characters such as "." literal.
std::string Anchored(const std::string& name) {
  std::string out = "^";
  for (char c : name) {
    if (std::strchr("\\^$.|?*+()[]{}", c) != nullptr) out += '\\';
    out += c;
  }
  return out + "$";
}

// Takes "--name=value" out of the arguments; returns the value or `fallback`.
double TakeOption(std::vector<char*>* args, const char* name, double fallback) {
  const std::string prefix = std::string("--") + name + "=";
  for (auto it = args->begin(); it != args->end(); ++it) {
    if (std::strncmp(*it, prefix.c_str(), prefix.size()) == 0) {
      const double value = std::atof(*it + prefix.size());
      // Removed because the library would reject the option as unrecognized. The erase invalidates
      // the iterator, so the function returns at once and takes only the first occurrence.
      args->erase(it);
      return value;
    }
  }
  return fallback;
}

bool HasFlag(const std::vector<char*>& args, const char* prefix) {
  for (const char* a : args) {
    if (std::strncmp(a, prefix, std::strlen(prefix)) == 0) return true;
  }
  return false;
}

// One ratio per round after round 0 in which both sides ran (speed: baseline / path;
// cost: path / baseline). Round 0 always runs the path before its baseline, so it is
// left out.
std::vector<double> Ratios(const Comparison& c, std::map<std::string, Rounds>& t) {
  // The lookup of the path below may insert into the same map, which leaves this reference valid
  // because map elements do not move.
  const Rounds& base = t[c.baseline];
  std::vector<double> out;
  for (const auto& [round, path] : t[c.path]) {
    const auto b = base.find(round);
    if (round == 0 || b == base.end()) continue;
    // With a path at 120 ns and a baseline at 100 ns, the cost is 1.20 and the speed 0.83.
    out.push_back(c.target == Target::kMaxCost ? path / b->second : b->second / path);
  }
  return out;
}

// A benchmark's time per iteration in ms, one value per round after round 0.
std::vector<double> RoundMs(const Rounds& rounds) {
  std::vector<double> out;
  for (const auto& [round, ns] : rounds) {
    if (round > 0) out.push_back(ns / 1e6);
  }
  return out;
}

// The median time of a benchmark over the rounds after round 0 (round 0 if it ran only then).
double MedianNs(const Rounds& rounds) {
  std::vector<double> values;
  for (const auto& [round, ns] : rounds) {
    if (round > 0) values.push_back(ns);
  }
  if (values.empty() && !rounds.empty()) values.push_back(rounds.begin()->second);
  return MedianInterval(values).median;
}

}  // namespace

int RunWithRatios(int argc, char** argv, const std::vector<Comparison>& table,
                  const std::vector<TimeGoal>& timed) {
  const CpuTimes cpuStart = ReadCpuTimes();
  std::vector<char*> args(argv, argv + argc);
  const int minRounds = static_cast<int>(TakeOption(&args, "rounds_min", 6));
  const int maxRounds = static_cast<int>(TakeOption(&args, "rounds_max", 30));
  const double maxSeconds = TakeOption(&args, "rounds_seconds", 600);
  // Each round is one repetition; the rounds do what repetitions would, interleaved.
  static char once[] = "--benchmark_repetitions=1";
  static char shortRuns[] = "--benchmark_min_time=0.2";
  if (!HasFlag(args, "--benchmark_min_time")) args.push_back(shortRuns);
  // Added after the caller's arguments so that it overrides a repetition count given there; each
  // round must store a single time per benchmark.
  args.push_back(once);
  int count = static_cast<int>(args.size());
  // The count is taken first, so this null ends the array as in argv without counting as an
  // argument.
  args.push_back(nullptr);
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 2;

  const auto start = std::chrono::steady_clock::now();
  RoundCollector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  auto& times = collector.times();

  // Comparisons whose both sides ran in the first round, in table order.
  std::vector<const Comparison*> measured;
  for (const Comparison& c : table) {
    // Keeps pointers into the caller's table, which must therefore outlive this call. The lookup
    // uses count because operator[] would add an empty entry.
    if (times.count(c.path) && times.count(c.baseline)) measured.push_back(&c);
  }
  std::vector<const TimeGoal*> measuredTimes;
  for (const TimeGoal& g : timed) {
    if (times.count(g.path)) measuredTimes.push_back(&g);
  }
  auto runOnce = [&](const std::string& key) {
    // Selects by the full name, since the library's filter sees decorations such as "/real_time"
    // that the key leaves out.
    benchmark::RunSpecifiedBenchmarks(&collector, Anchored(collector.fullNames().at(key)));
  };
  for (int round = 1; round <= maxRounds; ++round) {
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The clock started before round 0, so that round uses up part of the limit. The minimum
    // rounds run even when the time is already spent.
    if (round > minRounds && elapsed > maxSeconds) break;
    // Until the minimum, every comparison; after it, only the targets still undecided.
    std::vector<std::string> order;
    std::set<std::string> queued;
    for (const Comparison* c : measured) {
      // Past the minimum, a comparison without a target or with a settled verdict gets no more
      // rounds of its own.
      if (round > minRounds &&
          (c->target == Target::kNone ||
           Judge(MedianInterval(Ratios(*c, times)), c->target, c->bound) !=
               Verdict::kInconclusive)) {
        continue;
      }
      for (const std::string& key : {c->path, c->baseline}) {
        // A baseline shared by several comparisons runs once per round, and its time serves all of
        // them.
        if (queued.insert(key).second) order.push_back(key);
      }
    }
    for (const TimeGoal* g : measuredTimes) {
      if (round > minRounds && Judge(MedianInterval(RoundMs(times[g->path])), Target::kMaxCost, g->boundMs) !=
                                   Verdict::kInconclusive) {
        continue;
      }
      if (queued.insert(g->path).second) order.push_back(g->path);
    }
    if (order.empty()) break;
    // Alternate the order so that neither side always runs first.
    if (round % 2) std::reverse(order.begin(), order.end());
    collector.startRound(round);
    for (const std::string& key : order) runOnce(key);
  }
  benchmark::Shutdown();

  // The reporter writes through std::cout, the table through stdio.
  std::cout.flush();
  std::printf("\n%s\n\n| %-34s | %-34s | %11s | %11s | %-28s | %6s | %s |\n"
              "|---|---|---|---|---|---|---|\n",
              RunStamp().c_str(), "Path", "Baseline", "Path", "Baseline", "Ratio [95% interval]",
              "Rounds", "Target");
  bool missed = false;
  int counts[3] = {0, 0, 0};
  std::vector<Goal> goals;
  for (const Comparison* c : measured) {
    const Interval ratio = MedianInterval(Ratios(*c, times));
    const Verdict verdict = Judge(ratio, c->target, c->bound);
    if (verdict == Verdict::kMissed) missed = true;
    // The verdict's enum value is the index, so its order must match the held, missed,
    // inconclusive order of the summary line. Comparisons without a target are not counted.
    if (verdict != Verdict::kNone) ++counts[static_cast<int>(verdict)];
    if (c->target != Target::kNone) {
      goals.push_back({c->goal.empty() ? c->path + " / " + c->baseline : c->goal, ratio,
                       c->target, c->bound});
    }
    const std::string kind = c->target == Target::kMaxCost ? "cost " : "speed ";
    const std::string target =
        c->target == Target::kNone ? "(orientation)"
                                   : kind + Describe(c->target, c->bound) + ", " + Name(verdict);
    std::printf("| %-34s | %-34s | %11s | %11s | %-28s | %6d | %s |\n",
                ("`" + c->path + "`").c_str(), ("`" + c->baseline + "`").c_str(),
                Ns(MedianNs(times[c->path])).c_str(), Ns(MedianNs(times[c->baseline])).c_str(),
                (kind + Format(ratio)).c_str(), ratio.n, target.c_str());
  }
  std::printf("\n(median real time per iteration over the rounds; speed = baseline time / path "
              "time, cost = path time / baseline time, both per round)\n");
  for (const TimeGoal* g : measuredTimes) {
    const Interval ms = MedianInterval(RoundMs(times[g->path]));
    const Verdict verdict = Judge(ms, Target::kMaxCost, g->boundMs);
    if (verdict == Verdict::kMissed) missed = true;
    ++counts[static_cast<int>(verdict)];
    goals.push_back({g->goal, ms, Target::kMaxCost, g->boundMs, Unit::kMs, g->boundIs});
  }
  std::printf("targets: %d held, %d missed, %d inconclusive\n", counts[0], counts[1], counts[2]);
  PrintGoals(goals);
  std::printf("%s\n", StolenLine(cpuStart).c_str());
  for (const auto& [name, why] : collector.failures()) {
    std::printf("%s failed: %s\n", name.c_str(), why.c_str());
    missed = true;
  }
  std::fflush(stdout);
  return missed ? 1 : 0;
}

}  // namespace clbench
