#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "streams_platform.h"

namespace {

bool TakesLine(int fd) {
  pollfd writable = {fd, POLLOUT, 0};
  int ready;
  do {
    ready = poll(&writable, 1, 0);
  } while (ready < 0 && errno == EINTR);
  // A descriptor that poll cannot ask about is written as it always is.
  if (ready < 0) return true;
  // An error or a hang-up makes the write fail at once, which is no wait either.
  return ready > 0 && (writable.revents & (POLLOUT | POLLERR | POLLHUP | POLLNVAL)) != 0;
}

}  // namespace

void clapp::PrepareStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor: fd itself, as every one below it is open at this point.
    const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
  // Whatever reads the console may go away (`colourlink | head -3`); only Escape and the
  // window system end the program. A write that fails is dropped by stdio.
  std::signal(SIGPIPE, SIG_IGN);
  // Line-buffered even into a pipe or a log file, so that every console line shows as it
  // happens and none is lost when the process ends.
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
}

bool clapp::StandardOutputTakesLine() { return TakesLine(STDOUT_FILENO); }

bool clapp::StandardErrorTakesLine() { return TakesLine(STDERR_FILENO); }
