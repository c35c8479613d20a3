/*
 * Runs a test body in a forked child and ties it to the parent by two pipes. The constructor fills
 * the file-level child variables between fork and body, so Report and PollCommand have descriptors
 * to work with on the child's side alone. In the parent, a reader thread cuts the incoming bytes
 * into lines and appends them under a mutex, and waitFor, reports and waitExit look at them under
 * that same lock. End of file on the report pipe sets eof_ and wakes the waiters.
 */
#include "app_process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "process.h"

namespace cltest {
namespace {
int childReportFd = -1;
int childCommandFd = -1;
// Command bytes read but not yet handed out: one read may bring several lines or stop in the
// middle of one.
std::string childPending;

bool takeLine(std::string* line) {
  const size_t nl = childPending.find('\n');
  if (nl == std::string::npos) return false;
  *line = childPending.substr(0, nl);
  childPending.erase(0, nl + 1);
  return true;
}
}  // namespace

void Report(const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(buffer, sizeof buffer - 1, format, args);
  va_end(args);
  if (n < 0) return;
  // vsnprintf returns the length the full text would have had. A 600-character report is cut to
  // 510, the newline goes to index 510, and 511 bytes are written.
  if (n > static_cast<int>(sizeof buffer) - 2) n = sizeof buffer - 2;
  buffer[n++] = '\n';
  while (write(childReportFd, buffer, n) < 0 && errno == EINTR) {
  }
}

bool PollCommand(std::string* line) {
  if (takeLine(line)) return true;
  char buffer[256];
  // Ends on an empty pipe because the constructor made the descriptor non-blocking; a blocking one
  // would hang here.
  for (;;) {
    const ssize_t n = read(childCommandFd, buffer, sizeof buffer);
    if (n <= 0) break;
    childPending.append(buffer, n);
  }
  return takeLine(line);
}

std::string WaitCommand() {
  std::string line;
  while (!PollCommand(&line)) {
    struct pollfd p = {childCommandFd, POLLIN, 0};
    if (poll(&p, 1, -1) < 0 && errno != EINTR) return "";
    // A hang-up counts once nothing is left to read, so commands sent just before the parent
    // closed still arrive.
    if (p.revents & (POLLHUP | POLLERR) && !(p.revents & POLLIN)) return "";
  }
  return line;
}

AppProcess::AppProcess(const std::string& display, std::function<void()> body,
                       const std::string& stdoutPath) {
  int reports[2], commands[2];
  if (pipe(reports) != 0) return;
  if (pipe(commands) != 0) {
    close(reports[0]);
    close(reports[1]);
    return;
  }
  // Otherwise the child would inherit unflushed text and its exit() would print it a second time.
  fflush(nullptr);
  const pid_t pid = ForkChild();
  if (pid == 0) {
    close(reports[0]);
    // A write end left open in the child would keep WaitCommand from seeing the parent's hang-up.
    close(commands[1]);
    childReportFd = reports[1];
    childCommandFd = commands[0];
    fcntl(childCommandFd, F_SETFL, O_NONBLOCK);
    if (!stdoutPath.empty()) {
      const int fd = open(stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd >= 0) {
        dup2(fd, STDOUT_FILENO);
        close(fd);
      }
    }
    setenv("DISPLAY", display.c_str(), 1);
    body();
    exit(0);
  }
  // With this copy open, readLoop would not reach end of file when the child ends.
  close(reports[1]);
  close(commands[0]);
  if (pid < 0) {
    close(reports[0]);
    close(commands[1]);
    return;
  }
  pid_ = pid;
  reportFd_ = reports[0];
  commandFd_ = commands[1];
  reader_ = std::thread([this] { readLoop(); });
}

// The order matters: the child's end closes its side of the report pipe, which lets readLoop
// finish and be joined, and reportFd_ is closed after the thread has stopped reading it.
AppProcess::~AppProcess() {
  Stop(pid_);
  if (commandFd_ >= 0) close(commandFd_);
  if (reader_.joinable()) reader_.join();
  if (reportFd_ >= 0) close(reportFd_);
}

void AppProcess::readLoop() {
  std::string pending;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(reportFd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buffer, n);
    // Taken after the read, so waiters are not locked out while the pipe is quiet.
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
      lines_.push_back(pending.substr(0, nl));
      pending.erase(0, nl + 1);
    }
    changed_.notify_all();
  }
  std::lock_guard<std::mutex> lock(mutex_);
  eof_ = true;
  changed_.notify_all();
}

bool AppProcess::send(const std::string& line) {
  if (commandFd_ < 0) return false;
  const std::string text = line + "\n";
  return write(commandFd_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

// Keeps its position i across waits, so a line is tested once per call. To get the next report
// after a match at 3, pass from = 4.
int AppProcess::waitFor(const std::string& prefix, int timeoutMs, std::string* line,
                        size_t from) {
  std::unique_lock<std::mutex> lock(mutex_);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (size_t i = from;;) {
    for (; i < lines_.size(); ++i) {
      if (lines_[i].compare(0, prefix.size(), prefix) == 0) {
        if (line != nullptr) *line = lines_[i];
        return static_cast<int>(i);
      }
    }
    // Checked after the scan, so a report that came just before the end is still found.
    if (eof_) return -1;
    if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) {
      // One last look at what came with the final notification.
      if (i == lines_.size()) return -1;
    }
  }
}

std::vector<std::string> AppProcess::reports() {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

// The process can be gone before the reader has emptied the pipe, hence the second wait for eof_;
// the call can take up to twice timeoutMs. Clearing pid_ keeps the destructor from signalling a
// PID that is already reaped.
bool AppProcess::waitExit(int timeoutMs, int* status) {
  if (!WaitFor(pid_, timeoutMs, status)) return false;
  pid_ = -1;
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return eof_; });
  return true;
}

}  // namespace cltest
