// Start-up as a user sees it: from the moment the program is started to the first frame
// that shows the initial grey (200, 200, 200) on its window, measured from outside on a
// private Xvfb, against the bare GLUT program that opens the same window. Starts alternate
// between the two, in rounds of one each; each round gives a cost ratio. At least ten
// rounds, then more until the 95% interval of the median ratio clears the target, up to
// forty. Run through scripts/netns-run.sh: the program opens its socket on the way.
#include <cstdio>
#include <string>
#include <vector>

#include "netns_guard.h"
#include "programs.h"
#include "results.h"
#include "window_programs.h"

namespace {

constexpr int kMinRounds = 10;
constexpr int kMaxRounds = 40;
constexpr double kBound = 1.2;

}  // namespace

int main(int argc, char** argv) {
  cltest::RequirePrivateNetwork();
  cltest::TakeProgramArguments(&argc, argv);
  if (!cltest::HavePrograms(argv[0], {"colourlink", "bare_glut_window"})) return 2;
  const std::string colourlink = cltest::ProgramPath("colourlink");
  const std::string bareWindow = cltest::ProgramPath("bare_glut_window");
  clbench::WindowProgram program(false, "239.255.76.67", 20290);
  clbench::WindowProgram bare;
  if (!program.ready() || !bare.ready()) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return 1;
  }
  const clbench::CpuTimes cpuStart = clbench::ReadCpuTimes();
  const cltest::Rgb grey{200, 200, 200};
  std::vector<double> programMs, bareMs, ratios;
  clbench::Verdict verdict = clbench::Verdict::kInconclusive;
  for (int i = 0; i < kMaxRounds && (i < kMinRounds || verdict == clbench::Verdict::kInconclusive);
       ++i) {
    // Alternate which one starts first.
    for (bool isProgram : {i % 2 == 0, i % 2 != 0}) {
      clbench::WindowProgram& p = isProgram ? program : bare;
      const clbench::Clock::time_point start = clbench::Clock::now();
      if (!p.start({isProgram ? colourlink : bareWindow})) return 1;
      if (!p.waitForCentre(grey, 20000)) {
        std::fprintf(stderr, "%s showed no grey window; console:\n%s\n",
                     isProgram ? "colourlink" : "bare_glut_window", p.console().c_str());
        return 1;
      }
      (isProgram ? programMs : bareMs).push_back(clbench::MillisSince(start));
      p.stop();
    }
    ratios.push_back(programMs.back() / bareMs.back());
    verdict = clbench::Judge(clbench::MedianInterval(ratios), clbench::Target::kMaxCost, kBound);
  }
  const double programMedian = clbench::Quantile(programMs, 0.5);
  const double bareMedian = clbench::Quantile(bareMs, 0.5);
  const clbench::Interval ratio = clbench::MedianInterval(ratios);
  std::printf("%s\n\n| %-26s | %10s | %10s | %10s |\n|---|---|---|---|\n",
              clbench::RunStamp().c_str(), "Start to first grey frame", "median", "min", "max");
  std::printf("| %-26s | %7.1f ms | %7.1f ms | %7.1f ms |\n", "colourlink", programMedian,
              clbench::Quantile(programMs, 0), clbench::Quantile(programMs, 1));
  std::printf("| %-26s | %7.1f ms | %7.1f ms | %7.1f ms |\n", "bare_glut_window", bareMedian,
              clbench::Quantile(bareMs, 0), clbench::Quantile(bareMs, 1));
  std::printf("\n%d rounds of one start each\n", ratio.n);
  clbench::PrintGoals({{"start to first grey frame, colourlink / bare GLUT window", ratio,
                        clbench::Target::kMaxCost, kBound}});
  std::printf("%s\n", clbench::StolenLine(cpuStart).c_str());
  return verdict == clbench::Verdict::kMissed ? 1 : 0;
}
