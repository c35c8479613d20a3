#include "window_programs.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace clbench {

double MillisSince(Clock::time_point from) {
  return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

std::string RoleFile(bool server) {
  return std::string("<?xml version=\"1.0\" ?>\n<params>\n    <amServer>") + (server ? "1" : "0") +
         "</amServer>\n</params>\n";
}

std::string NetworkFile(const std::string& group, int port) {
  return "<?xml version=\"1.0\" ?>\n<params>\n    <network>\n        <ip>" + group +
         "</ip>\n        <port>" + std::to_string(port) + "</port>\n    </network>\n</params>\n";
}

WindowProgram::WindowProgram(const std::vector<std::pair<std::string, std::string>>& files)
    : xvfb_(640, 400) {
  for (const auto& [path, contents] : files) dir_.write(path, contents);
  if (xvfb_.ok()) x_ = std::make_unique<cltest::XClient>(xvfb_.display());
}

WindowProgram::~WindowProgram() {
  stop();
  x_.reset();
}

bool WindowProgram::start(const std::vector<std::string>& argv,
                          const std::vector<std::string>& prefix) {
  std::vector<std::string> all = prefix;
  all.insert(all.end(), argv.begin(), argv.end());
  cltest::SpawnOptions options;
  options.env = {"DISPLAY=" + xvfb_.display(), "LP_NUM_THREADS=0"};
  options.stdoutPath = dir_.path() + "/console.log";
  options.stderrPath = "=stdout";
  options.workDir = dir_.path();
  window_ = 0;
  pid_ = cltest::Spawn(all, options).pid;
  return pid_ > 0;
}

bool WindowProgram::waitForCentre(cltest::Rgb want, int timeoutMs) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (Clock::now() < deadline) {
    if (window_ == 0) window_ = x_->onlyTopLevel();
    cltest::Rgb seen;
    if (window_ != 0 && x_->pixel(window_, 250, 150, &seen) && seen == want) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return false;
}

bool WindowProgram::waitForWindow(int timeoutMs) {
  if (window_ == 0) window_ = x_->waitForOnlyTopLevel(timeoutMs);
  return window_ != 0;
}

void WindowProgram::stop() {
  if (pid_ <= 0) return;
  cltest::Stop(pid_, 2000);
  pid_ = -1;
  // The next program on this screen must not find the old window.
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(5);
  while (x_ && x_->onlyTopLevel() != 0 && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

std::string WindowProgram::console() const { return cltest::ReadFile(dir_.path() + "/console.log"); }

}  // namespace clbench
