#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <string>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "commandLine.h"
#include "ofAppRunner.h"
#include "ofUtils.h"
#include "standardStreams.h"
#include "testApp.h"

namespace {

int failWith(const std::string& message) {
  std::fprintf(stderr, "colourlink: %s\n", message.c_str());
  return 2;
}

bool isFolder(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

int main(int argc, char** argv) {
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

  // Everything that can end the program here does so before a window opens or a socket
  // exists.
  const commandLineResult command = parseCommandLine(argc, argv);
  if (command.action == commandLineAction::fail) return failWith(command.error);
  if (command.action == commandLineAction::help) {
    std::fputs(commandLineHelp().c_str(), stdout);
    return 0;
  }
  if (command.action == commandLineAction::version) {
    std::fputs(commandLineVersion().c_str(), stdout);
    return 0;
  }
  const launchOptions& options = command.options;
  if (!options.dataDir.empty()) {
    // A mistyped folder would otherwise start an instance on default settings.
    if (!isFolder(options.dataDir)) return failWith("no folder '" + options.dataDir + "' for --data");
    ofSetDataPathRoot(options.dataDir);
  }

  ofSetupOpenGL(500, 300, options.fullscreen ? 1 : 0);
  if (options.positionSet) ofSetWindowPosition(options.positionX, options.positionY);
  if (!options.title.empty()) ofSetWindowTitle(options.title);

  testApp* app = new testApp();
  app->manager.quiet = options.quiet;
  app->frameRateCap = options.frameRate;
  app->hidePointerOnClient = options.fullscreen;
  ofRunApp(app);
  return 0;
}
