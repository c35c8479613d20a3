// Pointer to client across the network, colourlink (and at a cap, colourlink whose client
// runs with --frame-lock) against the bare GLUT pair (bare_pair) and the same pair on an OSC
// library (osc_pair): one server and one client each, on test hosts of their own, all links
// running at once and taking turns move by move, unthrottled and at a 60 Hz cap. The
// pointer moves over the server's window through XTest; the time until the client prints
// the new colour (its line) and until its window shows it (its pixel) is measured, 400
// moves per link and rate (--moves=M for another count). Then one client alone without a
// server, colourlink's against the bare pair's, for the CPU it uses idle (--idle-rounds=R
// rounds of 10 s; 0 leaves it out). Run through scripts/netns-run.sh.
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

using clbench::Goal;
using clbench::Interval;
using clbench::Peer;
using clbench::Target;
using clbench::Unit;

// One figure of one run, judged as it stands.
Interval Point(double value) {
  Interval i;
  i.n = 1;
  i.median = i.low = i.high = value;
  return i;
}

// Ratios of move m of colourlink to move m of the bare pair, where both showed it.
std::vector<double> PairedRatios(const std::vector<double>& program, const std::vector<double>& bare) {
  std::vector<double> out;
  for (size_t m = 0; m < program.size() && m < bare.size(); ++m) {
    if (!std::isnan(program[m]) && !std::isnan(bare[m]) && bare[m] > 0) {
      out.push_back(program[m] / bare[m]);
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (!clbench::TakeLinkPrograms(&argc, argv)) return 2;
  int moves = 400;
  int idleRounds = 6;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--moves=", 8) == 0 && std::atoi(argv[i] + 8) > 0) {
      moves = std::atoi(argv[i] + 8);
    } else if (std::strncmp(argv[i], "--idle-rounds=", 14) == 0 && std::atoi(argv[i] + 14) >= 0) {
      idleRounds = std::atoi(argv[i] + 14);
    } else {
      std::fprintf(stderr, "usage: bench_e2e [--moves=M] [--idle-rounds=R]\n");
      return 2;
    }
  }
  // Each of the four links at 60 Hz needs its client and two hosts more.
  clbench::LinkBench bench(12);
  if (!bench.ok()) {
    std::fprintf(stderr, "test network: %s\n", bench.error().c_str());
    return 1;
  }
  const clbench::CpuTimes start = clbench::ReadCpuTimes();
  std::vector<Goal> goals;
  bool unseen = false;
  std::printf("%s, %d moves per link and rate\n\n"
              "| %-5s | %-23s | %-22s | %9s | %-22s | %9s | %9s | %10s | %7s |\n"
              "|---|---|---|---|---|---|---|---|---|\n",
              clbench::RunStamp().c_str(), moves, "Cap", "Program", "Line median [95%], ms",
              "Line p99", "Pixel median [95%], ms", "Pixel p99", "CPU client", "Lines per s", "Unseen");
  for (int fps : {0, 60}) {
    std::vector<clbench::LinkFigures> f;
    // The lock needs a cap; unthrottled, its link is left out.
    std::vector<clbench::LinkSpec> links = {{"colourlink", Peer::kColourlink, false, 1, fps},
                                            {"bare pair", Peer::kBare, false, 1, fps},
                                            {"OSC pair", Peer::kOsc, false, 1, fps}};
    if (fps > 0) links.push_back({"colourlink --frame-lock", Peer::kColourlink, true, 1, fps});
    if (!bench.run(links, moves, &f)) return 1;
    for (size_t k = 0; k < links.size(); ++k) {
      const Interval line = clbench::MedianInterval(f[k].lineMs);
      const Interval pixel = clbench::MedianInterval(f[k].pixelMs);
      std::printf("| %-5s | %-23s | %6.2f [%5.2f, %5.2f]  | %6.2f ms | %6.2f [%5.2f, %5.2f]  | %6.2f ms "
                  "| %9.4f | %10.1f | %3d/%d |\n",
                  fps ? "60 Hz" : "none", links[k].name.c_str(), line.median, line.low, line.high,
                  clbench::Quantile(f[k].lineMs, 0.99), pixel.median, pixel.low, pixel.high,
                  clbench::Quantile(f[k].pixelMs, 0.99), f[k].clientCpu.at(0), f[k].linesPerSecond.at(0),
                  f[k].unseenLines + f[k].unseenPixels, 2 * moves);
      unseen = unseen || f[k].unseenLines + f[k].unseenPixels > 0;
    }
    const Interval ratio =
        clbench::MedianInterval(PairedRatios(f[0].pairedLineMs, f[1].pairedLineMs));
    const Interval toOsc = clbench::MedianInterval(PairedRatios(f[0].pairedLineMs, f[2].pairedLineMs));
    if (fps == 0) {
      goals.push_back({"pointer to client line, unthrottled, colourlink / bare pair", ratio});
      goals.push_back({"pointer to client line, unthrottled, colourlink / OSC pair", toOsc});
      continue;
    }
    const double frame = clbench::FrameMs(fps);
    goals.push_back({"pointer to client line at 60 Hz, median", clbench::MedianInterval(f[0].lineMs),
                     Target::kMaxCost, 1.1 * frame, Unit::kMs, "1.1 frames"});
    goals.push_back({"pointer to client line at 60 Hz, p99",
                     clbench::QuantileInterval(f[0].lineMs, 0.99), Target::kMaxCost, 2 * frame,
                     Unit::kMs, "2 frames"});
    goals.push_back({"pointer to client line at 60 Hz, colourlink / bare pair", ratio,
                     Target::kMaxCost, 1.1});
    const clbench::LinkFigures& locked = f[3];
    goals.push_back({"pointer to client line at 60 Hz with --frame-lock, median",
                     clbench::MedianInterval(locked.lineMs), Target::kMaxCost, 0.6 * frame, Unit::kMs,
                     "0.6 frames"});
    goals.push_back({"pointer to client line at 60 Hz with --frame-lock, p99",
                     clbench::QuantileInterval(locked.lineMs, 0.99), Target::kMaxCost, 1.25 * frame, Unit::kMs,
                     "1.25 frames"});
    goals.push_back({"CPU of the client at 60 Hz, with --frame-lock / without (one run)",
                     Point(locked.clientCpu.at(0) / f[0].clientCpu.at(0)), Target::kMaxCost, 1.1});
    // The cap's 16 ms frames make at most 62.5 a second; a line is at most one a frame.
    goals.push_back({"colour lines per second of the client with --frame-lock at 60 Hz",
                     Point(locked.linesPerSecond.at(0)), Target::kMaxCost, 1000.0 / 16, Unit::kRatio,
                     "the cap's 16 ms frames"});
    goals.push_back({"pointer to client line at 60 Hz, colourlink / OSC pair", toOsc, Target::kMaxCost, 1.0});
    goals.push_back({"pointer to client line at 60 Hz, colourlink --frame-lock / OSC pair",
                     clbench::MedianInterval(PairedRatios(locked.pairedLineMs, f[2].pairedLineMs)),
                     Target::kMaxCost, 1.0});
    goals.push_back({"CPU of the client at 60 Hz, colourlink / OSC pair (one run)",
                     Point(f[0].clientCpu.at(0) / f[2].clientCpu.at(0)), Target::kMaxCost, 1.0});
  }
  if (idleRounds > 0) {
    std::vector<double> ratios, program, bare;
    const clbench::LinkSpec idle{"colourlink", Peer::kColourlink, false, 1, 60};
    if (!clbench::IdleClientCpu(bench.network(), idle, idleRounds, 10, &ratios, &program, &bare)) return 1;
    std::printf("\nIdle client alone at 60 Hz, CPU ms per 10 s round: colourlink");
    for (double v : program) std::printf(" %.1f", v * 1000);
    std::printf("; bare pair");
    for (double v : bare) std::printf(" %.1f", v * 1000);
    std::printf("\n");
    goals.push_back({"one idle client alone at 60 Hz, CPU colourlink / bare client", clbench::MedianInterval(ratios),
                     Target::kMaxCost, 1.2});
  }
  const bool missed = clbench::PrintGoals(goals);
  std::printf("%s\n", clbench::StolenLine(start).c_str());
  return missed || unseen ? 1 : 0;
}
