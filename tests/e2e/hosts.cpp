/*
 * Runs the program under test on one host of the test network, with its own Xvfb display and
 * directory, and lets a test steer and watch it. The constructor writes the configuration, starts
 * the child and waits for its window; a failed step puts a message in error_ and ends the sequence
 * there. Output is read back from two log files, and ended_ keeps the destructor from stopping a
 * child whose exit was already collected.
 */
#include "hosts.h"

#include <sys/wait.h>
#include <X11/keysym.h>

#include <chrono>
#include <thread>

namespace cltest {

std::string RoleFile(bool server) {
  return std::string("<?xml version=\"1.0\" ?>\n<params>\n    <amServer>") + (server ? "1" : "0") +
         "</amServer>\n</params>\n";
}

std::string NetworkFile(const std::string& group, int port) {
  return "<?xml version=\"1.0\" ?>\n<params>\n    <network>\n        <ip>" + group + "</ip>\n        <port>" +
         std::to_string(port) + "</port>\n    </network>\n</params>\n";
}

Instance::Instance(const TestNetwork& net, int host, const std::string& roleFile, const std::string& networkFile,
                   const std::vector<std::string>& launcher, int windowTimeoutMs)
    : xvfb_(640, 400) {
  if (!xvfb_.ok()) {
    error_ = "Xvfb did not start";
    return;
  }
  if (!roleFile.empty()) dir_.write("data/configuration/networkId.xml", roleFile);
  if (!networkFile.empty()) dir_.write("data/configuration/networkSettings.xml", networkFile);

  std::vector<std::string> argv = net.enter(host);
  // The launcher goes between the words that enter the host and the program, so it runs inside
  // that host and wraps the binary.
  argv.insert(argv.end(), launcher.begin(), launcher.end());
  argv.push_back(COLOURLINK_BINARY);
  SpawnOptions options;
  options.env = {"DISPLAY=" + xvfb_.display(), "LP_NUM_THREADS=0"};
  options.stdoutPath = dir_.path() + "/console.log";
  // Apart, so that tests see the specified console lines alone.
  options.stderrPath = dir_.path() + "/errors.log";
  options.workDir = dir_.path();
  child_ = Spawn(argv, options);
  if (child_.pid <= 0) {
    error_ = "could not start " COLOURLINK_BINARY;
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

Instance::~Instance() {
  if (!ended_) Stop(child_.pid);
  // Closes the X connection while xvfb_ still exists, as members are destroyed only after this
  // body.
  client_.reset();
}

std::string Instance::console() const { return ReadFile(dir_.path() + "/console.log"); }
std::string Instance::errors() const { return ReadFile(dir_.path() + "/errors.log"); }

int Instance::pressEscapeAndWait(int timeoutMs) {
  if (window_ == 0) return -1;
  // With no window holding the focus, X sends keys to the one under the pointer.
  client_->movePointer(window_, 20, 20);
  client_->tapKey(XK_Escape);
  return waitForExit(timeoutMs);
}

// Returns -1 on a timeout, which leaves ended_ false so that a later call can wait again, but also
// once the status has been handed out.
int Instance::waitForExit(int timeoutMs) {
  if (ended_ || child_.pid <= 0) return -1;
  int status = 0;
  if (!WaitFor(child_.pid, timeoutMs, &status)) return -1;
  ended_ = true;
  return status;
}

bool WaitForColour(XClient& x, unsigned long window, bool (*accept)(const Rgb&, const void*), const void* ctx,
                   int timeoutMs, Rgb* last) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  Rgb c;
  for (;;) {
    const bool read = x.averageColour(window, &c);
    if (last) *last = c;
    if (read && accept(c, ctx)) return true;
    // Checked after the reading, so a timeoutMs of 0 still tests one colour.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace cltest
