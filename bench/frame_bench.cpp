// The non-network parts of a frame and of start-up, against bare library calls, in one
// run (through scripts/netns-run.sh: the manager opens a socket when it is made):
//   BM_LoadIdSettings   reading both configuration files and printing the banner (to
//                       /dev/null), against BM_BareTinyXmlLoad, TinyXML loading the same files;
//   BM_LoadWorstSettingsFile/K  loading the slowest files the settings reader accepts, a
//                       size bound's worth of chains nested to the depth bound (K = 0; the
//                       parser's cost per element grows with its depth) or of elements with
//                       the most attributes allowed (K = 1; its cost per attribute grows
//                       with those before it on the element), against a goal of 1 s;
//   BM_DisplayStep      one update and display step of the runner's window with a test
//                       application, against BM_BareGlutFrame, a GLUT window of the same size
//                       whose display callback only clears and swaps.
// Both windows live on a private Xvfb that the binary starts. The runner's loop callbacks
// are its own, so a step here is what its idle callback does (the application's update and
// a redisplay request) followed by one pass of freeglut's event loop, which runs the
// runner's display step.
#include <benchmark/benchmark.h>

#include <GL/freeglut.h>
#include <tinyxml.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "instance_folder.h"
#include "netns_guard.h"
#include "networkManager.h"
#include "ofAppRunner.h"
#include "ofxXmlSettings.h"
#include "ratio_report.h"
#include "stdout_capture.h"
#include "xvfb.h"

namespace {

int runnerWindow = 0;
int bareWindow = 0;

// Counts the steps it is given, so that a run can tell that every one was shown.
class CountingApp : public ofSimpleApp {
 public:
  void update() override { ++updates; }
  void draw() override { ++draws; }
  long updates = 0;
  long draws = 0;
};
CountingApp* app = nullptr;

void BM_LoadIdSettings(benchmark::State& state) {
  networkManager manager;
  cltest::QuietStdout quiet;
  for (auto _ : state) manager.loadIdSettings();
  if (manager.portNum != 20290 || manager.amServer) state.SkipWithError("settings not read");
}

void BM_BareTinyXmlLoad(benchmark::State& state) {
  for (auto _ : state) {
    TiXmlDocument role;
    TiXmlDocument network;
    if (!role.LoadFile("data/configuration/networkId.xml") ||
        !network.LoadFile("data/configuration/networkSettings.xml")) {
      state.SkipWithError("files not loaded");
      break;
    }
    benchmark::DoNotOptimize(role.RootElement());
    benchmark::DoNotOptimize(network.RootElement());
  }
}

// Repeats unit inside the root element for as long as the file stays within the size bound.
std::string FillToTheSizeBound(const std::string& unit) {
  std::string text = "<params>";
  const std::string close = "</params>";
  while (text.size() + unit.size() + close.size() <= ofxXmlSettings::kMaxFileBytes) text += unit;
  return text + close;
}

std::string WorstSettingsFile(int shape) {
  std::string unit;
  if (shape == 0) {
    const int below = ofxXmlSettings::kMaxNesting - 1;  // the root is the first level
    for (int i = 0; i < below; ++i) unit += "<a>";
    for (int i = 0; i < below; ++i) unit += "</a>";
  } else {
    // The shortest distinct names, and values without quotes.
    const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_";
    const int n = sizeof letters - 1;
    unit = "<e";
    for (int i = 0; i < ofxXmlSettings::kMaxAttributes; ++i) {
      unit += std::string(" ") + letters[i % n] + letters[i / n] + "=1";
    }
    unit += "/>";
  }
  return FillToTheSizeBound(unit);
}

void BM_LoadWorstSettingsFile(benchmark::State& state) {
  const std::string name = "worst-" + std::to_string(state.range(0)) + ".xml";
  std::ofstream("data/" + name, std::ios::binary) << WorstSettingsFile(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    ofxXmlSettings settings;
    if (!settings.loadFile(name)) {
      state.SkipWithError(("refused: " + settings.loadError()).c_str());
      break;
    }
  }
}

void bareDisplay() {
  glClearColor(0.78f, 0.78f, 0.78f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glutSwapBuffers();
}

void BM_DisplayStep(benchmark::State& state) {
  glutSetWindow(runnerWindow);
  const long before = app->draws;
  for (auto _ : state) {
    app->update();
    glutPostRedisplay();
    glutMainLoopEvent();
  }
  if (app->draws - before != static_cast<long>(state.iterations())) {
    const std::string why = std::to_string(app->draws - before) + " of " +
                            std::to_string(state.iterations()) + " steps reached the display";
    state.SkipWithError(why.c_str());
  }
}

long bareFrames = 0;
void countedBareDisplay() {
  ++bareFrames;
  bareDisplay();
}

void BM_BareGlutFrame(benchmark::State& state) {
  glutSetWindow(bareWindow);
  const long before = bareFrames;
  for (auto _ : state) {
    glutPostRedisplay();
    glutMainLoopEvent();
  }
  if (bareFrames - before != static_cast<long>(state.iterations())) {
    state.SkipWithError("a frame did not reach the display");
  }
}

BENCHMARK(BM_LoadIdSettings);
BENCHMARK(BM_BareTinyXmlLoad);
BENCHMARK(BM_LoadWorstSettingsFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DisplayStep)->UseRealTime();
BENCHMARK(BM_BareGlutFrame)->UseRealTime();

int argCount = 0;
char** args = nullptr;

// Runs from the runner's setup, once the loop callbacks are in place, and ends the process:
// the runner's loop never returns.
class BenchApp : public CountingApp {
 public:
  void setup() override {
    runnerWindow = glutGetWindow();
    // The baseline window: same size, same display mode, its own callback, beside the
    // runner's (freeglut does not redraw a window that is hidden under another).
    glutInitWindowPosition(0, 300 + 10);
    glutInitWindowSize(500, 300);
    bareWindow = glutCreateWindow("");
    glutDisplayFunc(countedBareDisplay);
    glutSetWindow(runnerWindow);
    // Let both windows be mapped and shown once before anything is timed.
    for (int i = 0; i < 50; ++i) glutMainLoopEvent();
    const int status = clbench::RunWithRatios(
        argCount, args,
        {{"BM_LoadIdSettings", "BM_BareTinyXmlLoad"}, {"BM_DisplayStep", "BM_BareGlutFrame"}},
        {{"BM_LoadWorstSettingsFile/0", 1000, "worst accepted settings file, load time", "1 s"},
         {"BM_LoadWorstSettingsFile/1", 1000, "settings file of elements with the most attributes allowed, load time",
          "1 s"}});
    std::fflush(stdout);
    std::_Exit(status);
  }
};

}  // namespace

int main(int argc, char** argv) {
  cltest::RequirePrivateNetwork();
  argCount = argc;
  args = argv;
  cltest::XvfbServer xvfb(800, 600);
  if (!xvfb.ok()) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return 1;
  }
  setenv("DISPLAY", xvfb.display().c_str(), 1);
  cltest::WorkDir work;
  work.configure(false, "239.255.76.67", 20290);
  if (!work.ok()) return 1;
  ofSetupOpenGL(500, 300, 0);
  app = new BenchApp;
  ofRunApp(app);
  return 0;
}
