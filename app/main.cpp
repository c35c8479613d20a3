#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "args_platform.h"
#include "commandLine.h"
#include "configCheck.h"
#include "linkKey.h"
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
  if (!options.makeKey.empty()) {
    std::string why;
    if (clkey::MakeKeyFile(options.makeKey, &why)) return 0;
    std::fprintf(stderr, "colourlink: %s\n", why.c_str());
    return 1;
  }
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
    // Neither a visitor's key press nor the window manager's close ends a screen; a stop
    // signal (the service manager's) does, and still gives the display's settings back.
    ofSetEscapeQuits(false);
    ofSetWindowCloseQuits(false);
    ofExitOnStopSignals();
    ofKeepDisplayAwake();
  }

  testApp* app = new testApp();
  app->manager.options.quiet = options.quiet || options.kiosk;
  app->manager.options.serverOverride = options.serverAddress;
  app->manager.options.overrides = options.link;
  if (options.backup) app->manager.options.backup = std::make_unique<clbackup::backupServer>(options.backupHoldMs);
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
  app->schedule.hours = options.hours;
  app->sendOnInput = options.sendOnInput;
  app->hidePointerOnClient = fullscreen;
  ofRunApp(app);
  return 0;
}
