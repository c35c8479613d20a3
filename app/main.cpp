#include <cstdio>

#include "ofAppRunner.h"
#include "testApp.h"

int main() {
  // Line-buffered even into a pipe or a log file, so that every console line shows as it
  // happens and none is lost when the process ends.
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  ofSetupOpenGL(500, 300, 0);
  ofRunApp(new testApp());
  return 0;
}
