// One server and N clients at a 60 Hz cap, colourlink, colourlink whose clients run with
// --frame-lock, the bare GLUT pair and the same pair on an OSC library at the same cap, one
// after another in the same run (the order turning from one N to the next): every client on a test host of its own on
// one bridge, the clients' windows tiled 25 to a shared Xvfb screen. Per N it reports,
// from pointer move to each client's line and to its pixel, the median and 99th
// percentile; the spread from the first to the last client showing the new colour; the
// records each client's host dropped (RcvbufErrors) and what a listener beside them got;
// CPU per instance and per X server, and the share of the machine's CPU time that its host
// took for other guests meanwhile (-100 where unknown). Bounded: every move waits at most 2 s.
//
//   bench_scale [--moves=M] [--per-screen=K] [N...]
//                                      default: 400 moves, 25 windows to an X server,
//                                      N = 1 10 50 100
//
// Run through scripts/netns-run.sh (scripts/bench-scale.sh does).
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "interval.h"
#include "link_run.h"
#include "results.h"

namespace {

constexpr int kFps = 60;
constexpr int kDefaultPerScreen = 25;

using clbench::Goal;
using clbench::Interval;
using clbench::Peer;
using clbench::Target;
using clbench::Unit;

Interval Point(double value) {
  Interval i;
  i.n = 1;
  i.median = i.low = i.high = value;
  return i;
}

// " (bare pair 58.5 ms)": the baseline's 99th percentile beside a goal of colourlink's.
std::string BareP99(const std::vector<double>& bareMs) {
  char text[48];
  std::snprintf(text, sizeof text, " (bare pair %.1f ms)", clbench::Quantile(bareMs, 0.99));
  return text;
}

long Sum(const std::vector<long>& v) {
  long s = 0;
  for (long x : v) s += x;
  return s;
}

// The interval of a ratio of two medians, from their own intervals (conservative).
Interval RatioOfMedians(const std::vector<double>& path, const std::vector<double>& base) {
  const Interval p = clbench::MedianInterval(path);
  const Interval b = clbench::MedianInterval(base);
  Interval r;
  r.n = std::min(p.n, b.n);
  if (r.n == 0 || b.median <= 0) return Interval();
  r.median = p.median / b.median;
  const bool bounded = std::isfinite(p.low) && std::isfinite(p.high) && std::isfinite(b.low) &&
                       std::isfinite(b.high) && b.low > 0;
  r.low = bounded ? p.low / b.high : 0;
  r.high = bounded ? p.high / b.low : INFINITY;
  return r;
}

void Row(int n, const char* name, const clbench::LinkFigures& f, double stolen) {
  auto q = [](const std::vector<double>& v, double at) { return clbench::Quantile(v, at); };
  std::vector<double> xCpu = f.clientXCpu;
  const std::string gaps = f.listenerGaps < 0 ? "-" : std::to_string(f.listenerGaps);
  std::printf("| %3d | %-23s | %6.1f | %6.1f | %6.1f | %6.1f | %6.1f | %6.1f | %5ld | %5ld | %5.1f | %5s | %6.3f | %6.3f | %6.3f | %6.3f | %6d | %5.0f |\n",
              n, name, q(f.lineMs, 0.5), q(f.lineMs, 0.99), q(f.pixelMs, 0.5), q(f.pixelMs, 0.99),
              q(f.spreadMs, 0.5), q(f.spreadMs, 0.99),
              *std::max_element(f.lostPerClient.begin(), f.lostPerClient.end()), f.listened,
              f.listened / f.seconds, gaps.c_str(), q(f.clientCpu, 0.5), f.serverCpu, q(xCpu, 0.5), f.serverXCpu,
              f.unseenLines + f.unseenPixels, stolen * 100);
}

}  // namespace

int main(int argc, char** argv) {
  if (!clbench::TakeLinkPrograms(&argc, argv)) return 2;
  int moves = 400;
  int perScreen = kDefaultPerScreen;
  std::vector<int> counts;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--moves=", 8) == 0) {
      moves = std::atoi(argv[i] + 8);
    } else if (std::strncmp(argv[i], "--per-screen=", 13) == 0 && std::atoi(argv[i] + 13) > 0) {
      perScreen = std::atoi(argv[i] + 13);
    } else if (std::atoi(argv[i]) > 0) {
      counts.push_back(std::atoi(argv[i]));
    } else {
      std::fprintf(stderr, "usage: bench_scale [--moves=M] [--per-screen=K] [N...]\n");
      return 2;
    }
  }
  if (counts.empty()) counts = {1, 10, 50, 100};
  const int most = *std::max_element(counts.begin(), counts.end());
  clbench::LinkBench bench(most + 2);
  if (!bench.ok()) {
    std::fprintf(stderr, "test network: %s\n", bench.error().c_str());
    return 1;
  }
  std::printf("%s, %d Hz, %d moves per N, %d client windows to an X server\n\n", clbench::RunStamp().c_str(),
              kFps, moves, perScreen);
  std::printf("| N | Program | Line ms | p99 | Pixel ms | p99 | Spread ms | p99 | Lost per client, max | "
              "Heard | Heard per s | Counter gaps | CPU per client | CPU server | CPU per client X | CPU server X | Unseen | "
              "Stolen %% |\n"
              "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
  std::vector<Goal> goals;
  bool failed = false;
  const double frame = clbench::FrameMs(kFps);
  for (size_t i = 0; i < counts.size(); ++i) {
    const int n = counts[i];
    const std::vector<clbench::LinkSpec> specs = {
        {"colourlink", Peer::kColourlink, false, n, kFps, perScreen},
        {"colourlink --frame-lock", Peer::kColourlink, true, n, kFps, perScreen},
        {"bare pair", Peer::kBare, false, n, kFps, perScreen},
        {"OSC pair", Peer::kOsc, false, n, kFps, perScreen}};
    std::vector<clbench::LinkFigures> figures(specs.size());
    for (size_t t = 0; t < specs.size(); ++t) {
      const size_t k = (t + i) % specs.size();
      std::vector<clbench::LinkFigures> f;
      const clbench::CpuTimes before = clbench::ReadCpuTimes();
      if (!bench.run({specs[k]}, moves, &f)) {
        failed = true;
        continue;
      }
      figures[k] = f[0];
      Row(n, specs[k].name.c_str(), f[0], clbench::StolenShare(before, clbench::ReadCpuTimes()));
      std::fflush(stdout);
    }
    const clbench::LinkFigures& program = figures[0];
    const clbench::LinkFigures& locked = figures[1];
    const clbench::LinkFigures& bare = figures[2];
    const clbench::LinkFigures& osc = figures[3];
    if (program.lineMs.empty() || locked.lineMs.empty() || bare.lineMs.empty() || osc.lineMs.empty()) continue;
    std::string at =
        std::to_string(n) + (n == 1 ? " client" : " clients") + " at " + std::to_string(kFps) + " Hz";
    if (perScreen != kDefaultPerScreen) {
      at += " (" + std::to_string(perScreen) + " windows to an X server)";
    }
    at += ": ";
    Interval lost;
    lost.n = n;
    lost.median = lost.low = lost.high = static_cast<double>(Sum(program.lostPerClient));
    goals.push_back({at + "records lost", lost, Target::kMaxCost, 0, Unit::kCount});
    goals.push_back({at + "line p99" + BareP99(bare.lineMs),
                     clbench::QuantileInterval(program.lineMs, 0.99), Target::kMaxCost, 2 * frame,
                     Unit::kMs, "2 frames"});
    goals.push_back({at + "line median, colourlink / bare pair",
                     RatioOfMedians(program.lineMs, bare.lineMs)});
    goals.push_back({at + "CPU per client, colourlink / bare pair",
                     RatioOfMedians(program.clientCpu, bare.clientCpu), Target::kMaxCost, 1.2});
    if (n > 1) {
      goals.push_back({at + "spread p99" + BareP99(bare.spreadMs),
                       clbench::QuantileInterval(program.spreadMs, 0.99), Target::kMaxCost,
                       1.5 * frame, Unit::kMs, "1.5 frames"});
    }
    Interval lockedLost;
    lockedLost.n = n;
    lockedLost.median = lockedLost.low = lockedLost.high = static_cast<double>(Sum(locked.lostPerClient));
    goals.push_back({at + "records lost with --frame-lock", lockedLost, Target::kMaxCost, 0, Unit::kCount});
    goals.push_back({at + "line median with --frame-lock", clbench::MedianInterval(locked.lineMs), Target::kMaxCost,
                     0.6 * frame, Unit::kMs, "0.6 frames"});
    goals.push_back({at + "line p99 with --frame-lock", clbench::QuantileInterval(locked.lineMs, 0.99),
                     Target::kMaxCost, 1.25 * frame, Unit::kMs, "1.25 frames"});
    if (n > 1) {
      goals.push_back({at + "spread p99 with --frame-lock", clbench::QuantileInterval(locked.spreadMs, 0.99),
                       Target::kMaxCost, 0.25 * frame, Unit::kMs, "0.25 frames"});
    }
    goals.push_back({at + "CPU per client, with --frame-lock / without",
                     RatioOfMedians(locked.clientCpu, program.clientCpu), Target::kMaxCost, 1.1});
    // The cap's 16 ms frames make at most 62.5 a second; a line is at most one a frame.
    goals.push_back({at + "colour lines per second of a client with --frame-lock, most",
                     Point(*std::max_element(locked.linesPerSecond.begin(), locked.linesPerSecond.end())),
                     Target::kMaxCost, 1000.0 / 16, Unit::kRatio, "the cap's 16 ms frames"});
    goals.push_back({at + "line median, colourlink --frame-lock / OSC pair", RatioOfMedians(locked.lineMs, osc.lineMs),
                     Target::kMaxCost, 1.0});
    goals.push_back({at + "line median, colourlink / OSC pair", RatioOfMedians(program.lineMs, osc.lineMs),
                     Target::kMaxCost, 1.0});
    if (n > 1) {
      const double oscSpread = clbench::Quantile(osc.spreadMs, 0.99);
      goals.push_back({at + "spread p99, colourlink --frame-lock / OSC pair (one run)",
                       Point(clbench::Quantile(locked.spreadMs, 0.99) / oscSpread), Target::kMaxCost, 1.0});
      goals.push_back({at + "spread p99, colourlink / OSC pair (one run)",
                       Point(clbench::Quantile(program.spreadMs, 0.99) / oscSpread), Target::kMaxCost, 1.0});
    }
    goals.push_back({at + "CPU per client, colourlink / OSC pair", RatioOfMedians(program.clientCpu, osc.clientCpu),
                     Target::kMaxCost, 1.0});
  }
  const bool missed = clbench::PrintGoals(goals);
  std::printf("(the goals of 100 clients are for a machine of 15 cores; this one has %ld)\n",
              sysconf(_SC_NPROCESSORS_ONLN));
  return failed || missed ? 1 : 0;
}
