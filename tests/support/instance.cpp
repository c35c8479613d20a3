/*
 * Starts the program under test on its own X screen and drives it through an X client and its log
 * files. The constructors differ in how they fill the folder and build the command prefix, and all
 * end in start(), which brings up screen, program, X connection and window in that order. The
 * first step to fail sets error_ and leaves window_ at 0, which is what ok() tests. Output is read
 * back from the files the child writes, and ended_ records that the process has been reaped.
 */
#include "instance.h"

#include <sys/wait.h>
#include <X11/keysym.h>

#include "programs.h"
#include "text.h"
#include "waiting.h"

namespace cltest {

std::string ColourlinkPath() { return ProgramPath("colourlink"); }

Child StartOnScreen(const std::vector<std::string>& argv, const std::string& display, const std::string& folder,
                    const std::string& stdoutPath) {
  SpawnOptions options;
  options.env = {"DISPLAY=" + display, "LP_NUM_THREADS=0"};
  // console() and errors() read these two default names, so a change here must be made there too.
  options.stdoutPath = stdoutPath.empty() ? folder + "/console.log" : stdoutPath;
  options.stderrPath = folder + "/errors.log";
  options.workDir = folder;
  return Spawn(argv, options);
}

Instance::Instance(const TestNetwork& net, int host, const std::string& roleFile, const std::string& networkFile,
                   const std::vector<std::string>& launcher, int windowTimeoutMs,
                   const std::vector<std::string>& args)
    : xvfb_(640, 400) {
  if (!roleFile.empty()) folder_.writeRole(roleFile);
  if (!networkFile.empty()) folder_.writeNetwork(networkFile);
  // The command line is built from the outside in: entering the host's namespace, then the
  // launcher, then the program and its arguments.
  std::vector<std::string> prefix = net.enter(host);
  prefix.insert(prefix.end(), launcher.begin(), launcher.end());
  start(prefix, args, windowTimeoutMs);
}

Instance::Instance(const std::string& roleFile, const std::string& networkFile, int windowTimeoutMs)
    : xvfb_(640, 400) {
  if (!roleFile.empty()) folder_.writeRole(roleFile);
  if (!networkFile.empty()) folder_.writeNetwork(networkFile);
  start({}, {}, windowTimeoutMs);
}

Instance::Instance(const std::vector<std::string>& args, const std::vector<std::pair<std::string, std::string>>& files,
                   int windowTimeoutMs)
    : xvfb_(640, 400) {
  for (const auto& [path, contents] : files) folder_.write(path, contents);
  start({}, args, windowTimeoutMs);
}

Instance::Instance(const TestNetwork& net, int host, const std::string& program,
                   const std::vector<std::string>& launcher, const std::function<void(const InstanceFolder&)>& prepare,
                   int windowTimeoutMs)
    : xvfb_(640, 400) {
  // Must come before start(), as the program may read its files as soon as it runs.
  prepare(folder_);
  std::vector<std::string> prefix = net.enter(host);
  prefix.insert(prefix.end(), launcher.begin(), launcher.end());
  start(prefix, {}, windowTimeoutMs, program);
}

void Instance::start(const std::vector<std::string>& prefix, const std::vector<std::string>& args, int windowTimeoutMs,
                     const std::string& program) {
  if (!xvfb_.ok()) {
    error_ = "Xvfb did not start";
    return;
  }
  if (program.empty()) {
    error_ = "no program to start: run the test with --program=colourlink=PATH";
    return;
  }
  std::vector<std::string> argv = prefix;
  argv.push_back(program);
  argv.insert(argv.end(), args.begin(), args.end());
  child_ = StartOnScreen(argv, xvfb_.display(), folder_.path());
  // A positive PID proves the fork, not the exec. A program that cannot be executed ends with
  // status 127 in the child and shows up below as a window that did not appear.
  if (child_.pid <= 0) {
    error_ = "could not start " + program;
    return;
  }
  client_ = std::make_unique<XClient>(xvfb_.display());
  if (!client_->ok()) {
    error_ = "no connection to " + xvfb_.display();
    return;
  }
  window_ = client_->waitForOnlyTopLevel(windowTimeoutMs);
  if (window_ == 0) error_ = "the program's window did not appear; console:\n" + console() + errors();
}

// The program is stopped while its screen and folder still exist. Members then go in reverse order
// of declaration, so the folder is removed next and xvfb_ goes last.
Instance::~Instance() {
  if (!ended_) Stop(child_.pid);
  client_.reset();
}

std::string Instance::console() const { return ReadFile(folder_.path() + "/console.log"); }
std::string Instance::errors() const { return ReadFile(folder_.path() + "/errors.log"); }

// Rereads the whole log on each poll, so times counts from the program's start and not from this
// call. If the text has shown twice already, pass 3 to wait for a new one.
bool Instance::waitForConsole(const std::string& part, size_t times, int timeoutMs) const {
  return PollUntil(timeoutMs, [&] { return CountOf(console(), part) >= times; },
                   std::chrono::milliseconds(20));
}

int Instance::pressEscapeAndWait(int timeoutMs) {
  // A non-zero window_ also means that client_ exists, since start() sets it last.
  if (window_ == 0) return -1;
  // Without a window manager to assign the focus, the key goes to the window under the pointer, so
  // the pointer has to move first.
  client_->movePointer(window_, 20, 20);
  client_->tapKey(XK_Escape);
  return waitForExit(timeoutMs);
}

int Instance::waitForExit(int timeoutMs) {
  if (ended_ || child_.pid <= 0) return -1;
  int status = 0;
  if (!WaitFor(child_.pid, timeoutMs, &status)) return -1;
  // From here on the PID may belong to another process: the destructor leaves it alone, and a
  // second call returns -1.
  ended_ = true;
  return status;
}

}  // namespace cltest
