#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "args_platform.h"
#include "commandLine.h"
#include "configCheck.h"
#include "linkSettings.h"
#include "ofAppRunner.h"
#include "ofUtils.h"
#include "streams_platform.h"
#include "testApp.h"

namespace {

int failWith(const std::string& message) {
  std::fprintf(stderr, "colourlink: %s\n", message.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  clapp::PrepareStandardStreams();

  // Everything that can end the program here does so before a window opens or a socket
  // exists.
  const std::vector<std::string> arguments = clapp::ArgumentsAsUtf8(argc, argv);
  std::vector<const char*> args;
  for (const std::string& a : arguments) args.push_back(a.c_str());
  const commandLineResult command = parseCommandLine(static_cast<int>(args.size()), args.data());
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
  if (options.check) return clapp::RunCheck(options);
  if (!options.dataDir.empty()) {
    std::string why;
    if (!cllink::UsableDataFolder(options.dataDir, &why)) return failWith(why);
    ofSetDataPathRoot(options.dataDir);
  }

  const bool fullscreen = options.fullscreen || options.kiosk;
  ofSetupOpenGL(500, 300, fullscreen ? 1 : 0);
  if (options.positionSet) ofSetWindowPosition(options.positionX, options.positionY);
  if (!options.title.empty()) ofSetWindowTitle(options.title);
  if (options.kiosk) {
    // A visitor's key press must not end a screen; the service manager's stop must still
    // give the display's settings back.
    ofSetEscapeQuits(false);
    ofExitOnStopSignals();
    ofKeepDisplayAwake();
  }

  testApp* app = new testApp();
  app->manager.quiet = options.quiet || options.kiosk;
  app->manager.serverOverride = options.serverAddress;
  app->manager.overrides = options.link;
  app->frameRateCap = options.frameRate;
  if (options.status) {
    clstatus::senderSettings status;
    status.group = options.statusGroup;
    status.port = options.statusPort;
    status.name = clstatus::InstanceName(options.name, options.title, options.dataDir);
    status.id = clstatus::InstanceId(options.dataDir);
    // A stop signal ends the program through its exit handlers, so the last report says
    // "stopped".
    ofExitOnStopSignals();
    app->status = std::make_unique<clstatus::statusSender>(status);
  }
  app->frameLock = options.frameLock;
  app->hidePointerOnClient = fullscreen;
  ofRunApp(app);
  return 0;
}
