/*
 * Turns noisy measurements into an estimate with a confidence interval, a verdict against a bound
 * and short report texts. Judge() works from the ends of an interval and not from its estimate, so
 * too few values lead to an open verdict and not to a wrong one. The sample vectors are taken by
 * value because they are sorted here, which leaves the caller's order alone. The CPU-time
 * functions are used in pairs: a reading taken before a run is later compared with a fresh one.
 */
#include "interval.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace clbench {

// Needs 0 < q < 1: at either end a zero count is multiplied by an infinite logarithm and the sum
// becomes NaN. An empty input returns n = 0, which valid() reports as false.
Interval QuantileInterval(std::vector<double> values, double q) {
  Interval out;
  out.n = static_cast<int>(values.size());
  if (values.empty()) return out;
  std::sort(values.begin(), values.end());
  const int n = out.n;
  out.median = Quantile(values, q);
  // With X ~ Binomial(n, q), the number of values below the true quantile: the largest l
  // with P(X < l) <= 2.5% and the smallest u with P(X >= u) <= 2.5% give [x(l), x(u)].
  // Summed in logarithms: n may be thousands.
  const double lq = std::log(q), l1q = std::log1p(-q);
  double cdf = 0;  // P(X <= j)
  int l = 0, u = n + 1;
  for (int j = 0; j <= n; ++j) {
    cdf += std::exp(std::lgamma(n + 1.0) - std::lgamma(j + 1.0) - std::lgamma(n - j + 1.0) +
                    j * lq + (n - j) * l1q);
    // With six values and q = 0.5, P(X <= 0) = 1/64 = 0.016 sets l = 1, and P(X <= 5) = 63/64 =
    // 0.984 sets u = 6: the interval runs from the smallest value to the largest. With five, 1/32
    // = 0.031 is too much, l stays 0 and the low end is -inf.
    if (cdf <= 0.025) l = j + 1;
    if (cdf >= 0.975) {
      u = j + 1;
      break;
    }
  }
  out.low = l >= 1 ? values[l - 1] : -INFINITY;
  out.high = u <= n ? values[u - 1] : INFINITY;
  return out;
}

Interval MedianInterval(std::vector<double> values) {
  Interval out = QuantileInterval(values, 0.5);
  if (out.n == 0) return out;
  // QuantileInterval() sorted its own copy, so this one is still in the caller's order.
  std::sort(values.begin(), values.end());
  const int n = out.n;
  out.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  return out;
}

Verdict Judge(const Interval& interval, Target target, double bound) {
  // An infinite end cannot meet a finite bound, so an interval open on the deciding side is not
  // reported as held. For a minimum of 0.90, [0.92, 1.01] is held, [0.80, 0.88] missed and [0.85,
  // 0.95] inconclusive.
  if (target == Target::kNone || !interval.valid()) return Verdict::kNone;
  if (target == Target::kMinSpeed) {
    if (interval.low >= bound) return Verdict::kHeld;
    if (interval.high < bound) return Verdict::kMissed;
  } else {
    if (interval.high <= bound) return Verdict::kHeld;
    if (interval.low > bound) return Verdict::kMissed;
  }
  return Verdict::kInconclusive;
}

const char* Name(Verdict verdict) {
  switch (verdict) {
    case Verdict::kHeld: return "held";
    case Verdict::kMissed: return "missed";
    case Verdict::kInconclusive: return "inconclusive";
    case Verdict::kNone: break;
  }
  return "-";
}

std::string Describe(Target target, double bound) {
  if (target == Target::kNone) return "";
  char text[32];
  std::snprintf(text, sizeof text, "%s %.2f", target == Target::kMinSpeed ? ">=" : "<=", bound);
  return text;
}

std::string Format(const Interval& interval) {
  char text[64];
  std::snprintf(text, sizeof text, "%.3f [%.3f, %.3f]", interval.median, interval.low,
                interval.high);
  return text;
}

double Quantile(std::vector<double> values, double q) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  size_t rank = static_cast<size_t>(std::ceil(q * values.size()));
  // q = 0 gives rank 0, which is raised to 1, the smallest value; q = 1 gives the largest. For
  // four values and q = 0.5 the rank is 2, the lower of the two middle values.
  if (rank < 1) rank = 1;
  return values[std::min(rank, values.size()) - 1];
}

std::string RunStamp() {
  char date[16];
  const std::time_t now = std::time(nullptr);
  std::strftime(date, sizeof date, "%Y-%m-%d", std::gmtime(&now));
  // Stays 0 when getloadavg() cannot deliver, so the stamp then reads 0.0. The date is in UTC.
  double load[1] = {0};
  getloadavg(load, 1);
  char text[96];
  std::snprintf(text, sizeof text, "%s, %ld cores, load average %.1f", date,
                sysconf(_SC_NPROCESSORS_ONLN), load[0]);
  return text;
}

CpuTimes ReadCpuTimes() {
  CpuTimes out;
  std::ifstream in("/proc/stat");
  std::string line;
  // The space after "cpu" picks the line summed over all processors, not "cpu0".
  if (!std::getline(in, line) || line.compare(0, 4, "cpu ") != 0) return out;
  // user nice system idle iowait irq softirq steal guest guest_nice; guest time is
  // already in user and nice.
  std::istringstream fields(line.substr(4));
  long long v[8] = {0};
  int n = 0;
  while (n < 8 && fields >> v[n]) ++n;
  if (n < 8) return out;
  for (long long x : v) out.total += x;
  out.steal = v[7];
  return out;
}

double StolenShare(const CpuTimes& from, const CpuTimes& to) {
  // A total that has not grown would mean dividing by zero or less, so it counts as unknown too.
  if (from.steal < 0 || to.steal < 0 || to.total <= from.total) return -1;
  return static_cast<double>(to.steal - from.steal) / static_cast<double>(to.total - from.total);
}

std::string StolenLine(const CpuTimes& since) {
  const double share = StolenShare(since, ReadCpuTimes());
  char text[96];
  if (share < 0) {
    std::snprintf(text, sizeof text, "CPU time the host took for others during the run: unknown");
  } else {
    std::snprintf(text, sizeof text, "CPU time the host took for others during the run: %.0f%%", share * 100);
  }
  return text;
}

}  // namespace clbench
