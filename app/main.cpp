#include <csignal>
#include <cstdio>

#include "ofAppRunner.h"
#include "testApp.h"

int main() {
#ifdef SIGPIPE
  // Whatever reads the console may go away (`colourlink | head -3`); only Escape and the
  // window system end the program. A write that fails is dropped by stdio.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  // Line-buffered even into a pipe or a log file, so that every console line shows as it
  // happens and none is lost when the process ends.
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  ofSetupOpenGL(500, 300, 0);
  ofRunApp(new testApp());
  return 0;
}
