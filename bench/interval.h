// Verdicts that hold under noise: a ratio is reported as the median of ratios measured in
// interleaved rounds, with a distribution-free 95% confidence interval for that median,
// and judged against its target from the interval, not from one number.
#pragma once

#include <string>
#include <vector>

namespace clbench {

enum class Target {
  kNone,      // shown for orientation only
  kMinSpeed,  // baseline time / path time must be at least the bound
  kMaxCost,   // path time / baseline time (or a measured value) must be at most the bound
};

struct Interval {
  double median = 0;  // the estimate: the median, or the quantile asked for
  double low = 0;     // 95% confidence interval; -inf or +inf where too few values bound it
  double high = 0;
  int n = 0;
  bool valid() const { return n > 0; }
};

// The q-quantile of `values` (rank ceil(q * n)) and the order statistics around it that
// cover the true quantile with at least 95% confidence, from the binomial distribution: no
// assumption about the noise. A median needs six values for a finite interval; a 99th
// percentile some 370 for a finite upper end.
Interval QuantileInterval(std::vector<double> values, double q);
// The same for the median, whose estimate is the usual one (the mean of the two middle
// values of an even count).
Interval MedianInterval(std::vector<double> values);

enum class Verdict { kHeld, kMissed, kInconclusive, kNone };

// held: the whole interval meets the target; missed: none of it does; otherwise
// inconclusive.
Verdict Judge(const Interval& interval, Target target, double bound);
const char* Name(Verdict verdict);  // "held", "missed", "inconclusive", "-"
// "speed >= 0.90" or "cost <= 1.05"; empty for kNone.
std::string Describe(Target target, double bound);

// "1.023 [0.981, 1.070]"
std::string Format(const Interval& interval);

// The value at rank ceil(q * n) of the sorted values (q = 0.5: median).
double Quantile(std::vector<double> values, double q);

// "2026-12-20, 15 cores, load average 9.8": when and where a result was measured.
std::string RunStamp();

// The machine's CPU time so far, and how much of it the hypervisor gave to other guests
// ("steal" in /proc/stat). On a virtual machine whose host is busy, every figure of a
// run slows alike and its tails grow, whatever the load average says.
struct CpuTimes {
  long long steal = -1;  // -1: not counted here
  long long total = 0;
};
CpuTimes ReadCpuTimes();
// The stolen share between two readings, 0 to 1; -1 when unknown.
double StolenShare(const CpuTimes& from, const CpuTimes& to);
// "CPU time the host took for others during the run: 7%" (or "unknown").
std::string StolenLine(const CpuTimes& since);

}  // namespace clbench
