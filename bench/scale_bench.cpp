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
//   bench_scale --input [--moves=M] [--per-screen=K] [N]
//                                      records sent on input: the server with
//                                      --send-on-input beside --frame-lock alone, at 1 and
//                                      N clients (default 100), then as many clients as fit
//                                      with each client and its X server on a CPU of its own
//                                      (at least 8 CPUs; skipped on fewer)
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

Interval Count(long value, int n) {
  Interval i;
  i.n = n;
  i.median = i.low = i.high = static_cast<double>(value);
  return i;
}

// Runs the links one after another (the order turning with `turn`), a row each; false when
// one did not come up.
bool RunSpecs(clbench::LinkBench& bench, const std::vector<clbench::LinkSpec>& specs, int moves, size_t turn,
              std::vector<clbench::LinkFigures>* figures) {
  bool ok = true;
  figures->assign(specs.size(), clbench::LinkFigures());
  for (size_t t = 0; t < specs.size(); ++t) {
    const size_t k = (t + turn) % specs.size();
    std::vector<clbench::LinkFigures> f;
    const clbench::CpuTimes before = clbench::ReadCpuTimes();
    if (!bench.run({specs[k]}, moves, &f)) {
      ok = false;
      continue;
    }
    (*figures)[k] = f[0];
    Row(specs[k].clients, specs[k].name.c_str(), f[0], clbench::StolenShare(before, clbench::ReadCpuTimes()));
    std::fflush(stdout);
  }
  return ok;
}

// Records lost by the clients' hosts and counters the listener saw skipped.
long Lost(const clbench::LinkFigures& f) { return Sum(f.lostPerClient) + std::max(0L, f.listenerGaps); }

// --input: records sent on input, with --frame-lock on the clients, at 1 and `many` clients;
// then the spread with each client and its X server on a CPU of its own.
bool InputGoals(clbench::LinkBench& bench, int moves, int perScreen, int many, std::vector<Goal>* goals) {
  using clbench::LinkSpec;
  bool ok = true;
  size_t turn = 0;
  for (const int n : {1, many}) {
    const int screen = n == 1 ? kDefaultPerScreen : perScreen;
    std::vector<LinkSpec> specs = {{"colourlink --frame-lock", Peer::kColourlink, true, n, kFps, screen},
                                   {"--send-on-input --frame-lock", Peer::kColourlink, true, n, kFps, screen},
                                   {"bare pair", Peer::kBare, false, n, kFps, screen}};
    specs[1].sendOnInput = true;
    if (n > 1) {
      specs.pop_back();  // the bare pair at many clients is the scale run's
    } else {
      // What the clients' own cap takes: the lock keeps their frames half a frame apart.
      specs.push_back({"--send-on-input, clients --fps 240 --frame-lock", Peer::kColourlink, true, n, kFps, screen});
      specs.back().sendOnInput = true;
      specs.back().clientFps = 240;
    }
    std::vector<clbench::LinkFigures> f;
    ok = RunSpecs(bench, specs, moves, turn++, &f) && ok;
    const clbench::LinkFigures& locked = f[0];
    const clbench::LinkFigures& input = f[1];
    if (locked.lineMs.empty() || input.lineMs.empty()) continue;
    const std::string at = std::to_string(n) + (n == 1 ? " client" : " clients") + " at " + std::to_string(kFps) +
                           " Hz" + (n > 1 ? " (" + std::to_string(screen) + " windows to an X server)" : "") + ": ";
    goals->push_back({at + "line median, --send-on-input --frame-lock", clbench::MedianInterval(input.lineMs),
                      Target::kMaxCost, n == 1 ? 3.0 : 5.0, Unit::kMs});
    if (n > 1) {
      goals->push_back({at + "line p99, --send-on-input --frame-lock", clbench::QuantileInterval(input.lineMs, 0.99),
                        Target::kMaxCost, 12.0, Unit::kMs});
    }
    goals->push_back({at + "line median, --send-on-input --frame-lock / --frame-lock alone",
                      RatioOfMedians(input.lineMs, locked.lineMs)});
    // Where the time goes: from the move to the record on the wire, and from there to the line.
    goals->push_back({at + "pointer to the record on the wire, median, ms, --send-on-input",
                      clbench::MedianInterval(input.wireMs)});
    goals->push_back({at + "pointer to the record on the wire, median, ms, without",
                      clbench::MedianInterval(locked.wireMs)});
    if (n == 1 && !f[2].lineMs.empty()) {
      goals->push_back({at + "line median, --send-on-input --frame-lock / bare pair",
                        RatioOfMedians(input.lineMs, f[2].lineMs)});
    }
    if (n == 1 && !f[3].lineMs.empty()) {
      goals->push_back({at + "line median, ms, --send-on-input, clients at --fps 240 --frame-lock",
                        clbench::MedianInterval(f[3].lineMs)});
    }
    if (locked.serverCpu > 0) {
      goals->push_back({at + "CPU of the server while the pointer moves, --send-on-input / without",
                        Point(input.serverCpu / locked.serverCpu), Target::kMaxCost, 1.2});
    }
    goals->push_back({at + "records lost with --send-on-input", Count(Lost(input), n), Target::kMaxCost, 0,
                      Unit::kCount});
    if (n > 1 && !input.spreadMs.empty() && !locked.spreadMs.empty()) {
      goals->push_back({at + "spread p99, ms, --send-on-input --frame-lock (one run)",
                        Point(clbench::Quantile(input.spreadMs, 0.99))});
      goals->push_back({at + "spread p99, ms, --frame-lock alone (one run)", Point(clbench::Quantile(locked.spreadMs, 0.99))});
    }
    if (n > 1 && !input.clientRunQueueMs.empty()) {
      goals->push_back({at + "ms a second a client waited for a CPU, median over the clients, --send-on-input",
                        Point(clbench::Quantile(input.clientRunQueueMs, 0.5))});
    }
  }
  const int fit = std::min(clbench::OwnCoresFit(), many);
  if (fit < 2) {
    std::printf("\n(each client on CPUs of its own needs at least 8 CPUs; this process may use %ld: skipped)\n",
                sysconf(_SC_NPROCESSORS_ONLN));
    return ok;
  }
  std::vector<LinkSpec> own = {{"colourlink --frame-lock", Peer::kColourlink, true, fit, kFps, 1},
                               {"bare pair", Peer::kBare, false, fit, kFps, 1}};
  for (LinkSpec& spec : own) {
    spec.ownCores = true;
    spec.name += ", own CPUs";
  }
  std::vector<clbench::LinkFigures> f;
  ok = RunSpecs(bench, own, moves, turn, &f) && ok;
  if (f[0].spreadMs.empty()) return ok;
  const std::string at = std::to_string(fit) + " clients at " + std::to_string(kFps) + " Hz, each with its X server on a CPU of its own: ";
  goals->push_back({at + "spread p99 with --frame-lock" + (f[1].spreadMs.empty() ? "" : BareP99(f[1].spreadMs)),
                    clbench::QuantileInterval(f[0].spreadMs, 0.99), Target::kMaxCost, 2.0, Unit::kMs});
  goals->push_back({at + "records lost with --frame-lock", Count(Lost(f[0]), fit), Target::kMaxCost, 0, Unit::kCount});
  for (size_t k = 0; k < own.size(); ++k) {
    if (f[k].clientRunQueueMs.empty()) continue;
    goals->push_back({at + own[k].name + ": ms a second a client waited for a CPU, median over the clients",
                      Point(clbench::Quantile(f[k].clientRunQueueMs, 0.5))});
    goals->push_back({at + own[k].name + ": the same, the client that waited most",
                      Point(clbench::Quantile(f[k].clientRunQueueMs, 1))});
  }
  std::printf("\n(own CPUs: the pixel reader took %.2f ms for a round of the %d clients, then paused 0.2 ms: the "
              "pixel times' resolution)\n",
              f[0].pixelRoundMs, fit);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (!clbench::TakeLinkPrograms(&argc, argv)) return 2;
  int moves = 400;
  int perScreen = kDefaultPerScreen;
  std::vector<int> counts;
  bool input = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--input") == 0) {
      input = true;
    } else if (std::strncmp(argv[i], "--moves=", 8) == 0) {
      moves = std::atoi(argv[i] + 8);
    } else if (std::strncmp(argv[i], "--per-screen=", 13) == 0 && std::atoi(argv[i] + 13) > 0) {
      perScreen = std::atoi(argv[i] + 13);
    } else if (std::atoi(argv[i]) > 0) {
      counts.push_back(std::atoi(argv[i]));
    } else {
      std::fprintf(stderr, "usage: bench_scale [--input] [--moves=M] [--per-screen=K] [N...]\n");
      return 2;
    }
  }
  if (counts.empty()) counts = input ? std::vector<int>{100} : std::vector<int>{1, 10, 50, 100};
  const int most = std::max(*std::max_element(counts.begin(), counts.end()), input ? clbench::OwnCoresFit() : 1);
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
  if (input) {
    failed = !InputGoals(bench, moves, perScreen, counts.back(), &goals);
    counts.clear();
  }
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
