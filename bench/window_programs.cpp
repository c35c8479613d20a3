/*
 * Runs one program at a time on a private X screen and watches it from outside through a separate
 * X connection. A start forgets the previous window, the waits find and remember the new one, and
 * a stop returns once the screen is empty or its wait runs out.
 */
#include "window_programs.h"

#include <algorithm>
#include <cmath>

#include "instance.h"
#include "waiting.h"

namespace clbench {

double MillisSince(Clock::time_point from) {
  return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

WindowProgram::WindowProgram(bool server, const std::string& group, int port) : xvfb_(640, 400) {
  if (!group.empty()) folder_.configure(server, group, port);
  // Without a screen x_ stays null, and the waits dereference it, so check ready() first.
  if (xvfb_.ok()) x_ = std::make_unique<cltest::XClient>(xvfb_.display());
}

WindowProgram::~WindowProgram() {
  // stop() looks for leftover windows through x_, so the connection must still be open here.
  stop();
  x_.reset();
}

bool WindowProgram::start(const std::vector<std::string>& argv,
                          const std::vector<std::string>& prefix) {
  std::vector<std::string> all = prefix;
  all.insert(all.end(), argv.begin(), argv.end());
  window_ = 0;
  pid_ = cltest::StartOnScreen(all, xvfb_.display(), folder_.path()).pid;
  return pid_ > 0;
}

bool WindowProgram::waitForCentre(cltest::Rgb want, int timeoutMs) {
  return cltest::PollUntil(
      timeoutMs,
      [&] {
        // Looked up again on each poll until a window appears, then kept.
        if (window_ == 0) window_ = x_->onlyTopLevel();
        cltest::Rgb seen;
        // (250, 150) is the centre of a 500 by 300 window.
        return window_ != 0 && x_->pixel(window_, 250, 150, &seen) && seen == want;
      },
      std::chrono::microseconds(200));
}

bool WindowProgram::waitForWindow(int timeoutMs) {
  if (window_ == 0) window_ = x_->waitForOnlyTopLevel(timeoutMs);
  return window_ != 0;
}

void WindowProgram::stop() {
  if (pid_ <= 0) return;
  cltest::Stop(pid_, 2000);
  // Makes a second stop(), such as the destructor's, do nothing.
  pid_ = -1;
  // The next program on this screen must not find the old window.
  cltest::PollUntil(5000, [&] { return !x_ || x_->onlyTopLevel() == 0; }, std::chrono::milliseconds(1));
}

std::string WindowProgram::console() const {
  return cltest::ReadFile(folder_.path() + "/console.log") + cltest::ReadFile(folder_.path() + "/errors.log");
}

}  // namespace clbench
