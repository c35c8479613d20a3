// A private X server for one test: Xvfb on a free display number, stopped by its PID when
// the object goes.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace cltest {

class XvfbServer {
 public:
  // Starts Xvfb with one screen of the given size (24-bit colour), and extraArgs on its
  // command line, and waits until it accepts connections. ok() tells whether it did.
  explicit XvfbServer(int width = 800, int height = 600, const std::vector<std::string>& extraArgs = {});
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  bool ok() const { return pid_ > 0 && !display_.empty(); }
  const std::string& display() const { return display_; }  // ":N"
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int claimFd_ = -1;  // lock on the display number, held while the server runs
  std::string display_;
};

}  // namespace cltest
