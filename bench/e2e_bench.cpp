// Pointer to client across the network, colourlink against the bare GLUT pair (bare_pair):
// one server and one client each, on test hosts of their own, both links running at once
// and taking turns move by move, unthrottled and at a 60 Hz cap. The pointer moves over
// the server's window through XTest; the time until the client prints the new colour (its
// line) and until its window shows it (its pixel) is measured, 400 moves per link and
// rate (--moves=M for another count). Run through scripts/netns-run.sh.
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
using clbench::Target;
using clbench::Unit;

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
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--moves=", 8) != 0 || std::atoi(argv[i] + 8) <= 0) {
      std::fprintf(stderr, "usage: bench_e2e [--moves=M]\n");
      return 2;
    }
    moves = std::atoi(argv[i] + 8);
  }
  clbench::LinkBench bench(6);
  if (!bench.ok()) {
    std::fprintf(stderr, "test network: %s\n", bench.error().c_str());
    return 1;
  }
  const clbench::CpuTimes start = clbench::ReadCpuTimes();
  std::vector<Goal> goals;
  bool unseen = false;
  std::printf("%s, %d moves per link and rate\n\n"
              "| %-5s | %-10s | %-22s | %9s | %-22s | %9s | %7s |\n|---|---|---|---|---|---|---|\n",
              clbench::RunStamp().c_str(), moves, "Cap", "Program", "Line median [95%], ms",
              "Line p99", "Pixel median [95%], ms", "Pixel p99", "Unseen");
  for (int fps : {0, 60}) {
    std::vector<clbench::LinkFigures> f;
    const std::vector<clbench::LinkSpec> links = {{"colourlink", false, 1, fps},
                                                  {"bare pair", true, 1, fps}};
    if (!bench.run(links, moves, &f)) return 1;
    for (size_t k = 0; k < links.size(); ++k) {
      const Interval line = clbench::MedianInterval(f[k].lineMs);
      const Interval pixel = clbench::MedianInterval(f[k].pixelMs);
      std::printf("| %-5s | %-10s | %6.2f [%5.2f, %5.2f]  | %6.2f ms | %6.2f [%5.2f, %5.2f]  | %6.2f ms | %3d/%d |\n",
                  fps ? "60 Hz" : "none", links[k].name.c_str(), line.median, line.low, line.high,
                  clbench::Quantile(f[k].lineMs, 0.99), pixel.median, pixel.low, pixel.high,
                  clbench::Quantile(f[k].pixelMs, 0.99), f[k].unseenLines + f[k].unseenPixels,
                  2 * moves);
      unseen = unseen || f[k].unseenLines + f[k].unseenPixels > 0;
    }
    const Interval ratio =
        clbench::MedianInterval(PairedRatios(f[0].pairedLineMs, f[1].pairedLineMs));
    if (fps == 0) {
      goals.push_back({"pointer to client line, unthrottled, colourlink / bare pair", ratio});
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
  }
  const bool missed = clbench::PrintGoals(goals);
  std::printf("%s\n", clbench::StolenLine(start).c_str());
  return missed || unseen ? 1 : 0;
}
