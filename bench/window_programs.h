// Window programs started from outside for the start-up and end-to-end benchmarks: each on
// an Xvfb screen of its own (windows on one screen without a window manager would
// overlap), in a working directory of its own, optionally inside a test host's network
// namespace; and the numbers the benchmarks print.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "instance_folder.h"
#include "interval.h"
#include "process.h"
#include "testnet.h"
#include "xvfb.h"
#include "xwindow.h"

namespace clbench {

using Clock = std::chrono::steady_clock;
double MillisSince(Clock::time_point from);

class WindowProgram {
 public:
  // An X server and an instance folder, configured as a server or a client of group:port
  // when `group` is not empty.
  explicit WindowProgram(bool server = false, const std::string& group = "", int port = 0);
  ~WindowProgram();  // stops the program by its PID if it runs
  WindowProgram(const WindowProgram&) = delete;
  WindowProgram& operator=(const WindowProgram&) = delete;

  bool ready() const { return xvfb_.ok() && x_ && x_->ok(); }
  // Starts argv (after `prefix`, e.g. a host's nsenter) in the working directory on the
  // screen. False when it could not be started.
  bool start(const std::vector<std::string>& argv, const std::vector<std::string>& prefix = {});
  // Polls until the program's window shows `want` at its centre; false when it did not
  // within timeoutMs. Sets window().
  bool waitForCentre(cltest::Rgb want, int timeoutMs);
  // Polls until the program's window is there; false on time-out. Sets window().
  bool waitForWindow(int timeoutMs);
  void stop();

  cltest::XClient& x() { return *x_; }
  pid_t pid() const { return pid_; }
  unsigned long window() const { return window_; }
  std::string console() const;  // standard output, then standard error

 private:
  cltest::XvfbServer xvfb_;
  cltest::InstanceFolder folder_;
  std::unique_ptr<cltest::XClient> x_;
  pid_t pid_ = -1;
  unsigned long window_ = 0;
};

}  // namespace clbench
