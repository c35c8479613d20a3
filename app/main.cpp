#include <csignal>
#include <cstdio>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "ofAppRunner.h"
#include "standardStreams.h"
#include "testApp.h"

int main() {
  ensureStandardStreams();
#ifdef SIGPIPE
  // Whatever reads the console may go away (`colourlink | head -3`); only Escape and the
  // window system end the program. A write that fails is dropped by stdio.
  std::signal(SIGPIPE, SIG_IGN);
#endif
#ifdef _WIN32
  // The same bytes as on Linux ("\n", not "\r\n"), for the scripts that read the lines.
  // Windows' C runtime has no line buffering (_IOLBF buffers fully), so every write goes
  // out at once instead.
  _setmode(_fileno(stdout), _O_BINARY);
  std::setvbuf(stdout, nullptr, _IONBF, 0);
#else
  // Line-buffered even into a pipe or a log file, so that every console line shows as it
  // happens and none is lost when the process ends.
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
#endif
  ofSetupOpenGL(500, 300, 0);
  ofRunApp(new testApp());
  return 0;
}
