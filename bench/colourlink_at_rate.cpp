// colourlink with its frame rate capped by the runner: colourlink_at_rate FPS. The same
// program as colourlink in every other respect (main, console buffering, application),
// for the benchmarks that compare it with the bare pair at the same cap.
#include <cstdio>
#include <cstdlib>

#include "ofAppRunner.h"
#include "testApp.h"

namespace {

int fps = 0;

class CappedApp : public testApp {
 public:
  void setup() override {
    testApp::setup();
    ofSetFrameRate(fps);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  fps = std::atoi(argv[1]);
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  ofSetupOpenGL(500, 300, 0);
  ofRunApp(new CappedApp());
  return 0;
}
