#include "xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "process.h"

namespace cltest {

namespace {

// Starts Xvfb on display :n and waits until it accepts connections. Returns its PID, or -1
// when it did not come up (the display was taken after all, or Xvfb failed).
pid_t StartOn(int n, const std::string& screen, const std::vector<std::string>& extraArgs) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  const std::string display = ":" + std::to_string(n);
  const std::string fd = std::to_string(fds[1]);
  const pid_t pid = ForkChild();
  if (pid == 0) {
    const int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) {
      dup2(devnull, STDOUT_FILENO);
      dup2(devnull, STDERR_FILENO);
    }
    std::vector<const char*> argv = {"Xvfb", display.c_str(), "-displayfd", fd.c_str(), "-screen", "0",
                                     screen.c_str(), "-nolisten", "tcp", "-noreset"};
    for (const std::string& a : extraArgs) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    execvp("Xvfb", const_cast<char* const*>(argv.data()));
    _exit(127);
  }
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return -1;
  }
  // With a display given, Xvfb still writes its number to the descriptor once it is ready.
  std::string number;
  struct pollfd p = {fds[0], POLLIN, 0};
  while (poll(&p, 1, 20000) > 0) {
    char c;
    if (read(fds[0], &c, 1) != 1 || c == '\n') break;
    number += c;
  }
  close(fds[0]);
  if (number != std::to_string(n)) {
    Stop(pid);
    return -1;
  }
  return pid;
}

}  // namespace

XvfbServer::XvfbServer(int width, int height, const std::vector<std::string>& extraArgs) {
  // Xvfb's own choice of a free display (-displayfd without a number) goes wrong when tests
  // run in different network namespaces: each namespace has its own abstract sockets, so
  // two servers can pick the same number and take each other's socket file. Test servers
  // therefore claim a number with a lock of their own, held while the server runs, and skip
  // numbers that any other X server holds.
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  for (int n = 120; n < 1120 && pid_ < 0; ++n) {
    const std::string claim = "/tmp/colourlink-xvfb-" + std::to_string(n) + ".lock";
    const int fd = open(claim.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) continue;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      close(fd);
      continue;
    }
    const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
    const std::string sock = "/tmp/.X11-unix/X" + std::to_string(n);
    if (access(lock.c_str(), F_OK) == 0 || access(sock.c_str(), F_OK) == 0) {
      close(fd);
      continue;
    }
    const pid_t pid = StartOn(n, screen, extraArgs);
    if (pid < 0) {
      close(fd);
      continue;
    }
    pid_ = pid;
    claimFd_ = fd;
    display_ = ":" + std::to_string(n);
  }
}

XvfbServer::~XvfbServer() {
  Stop(pid_);
  if (claimFd_ >= 0) close(claimFd_);
}

}  // namespace cltest
