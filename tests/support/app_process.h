// A window program inside the test binary: a forked child that opens its window on a given
// display and runs a body that normally never returns (ofRunApp). The child reports
// lines to the parent through a pipe and reads command lines from another; the parent
// collects the reports on a thread of its own and waits on them.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace cltest {

// ---- child side ----
// One line to the parent (a newline is added); written with a single write.
void Report(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Next command line from the parent without waiting; false when none is complete yet.
bool PollCommand(std::string* line);
// Waits for the next command line; empty when the parent is gone.
std::string WaitCommand();

// ---- parent side ----
class AppProcess {
 public:
  // Forks; the child sets DISPLAY, runs body and exits with status 0 if it returns.
  // When stdoutPath is not empty the child's standard output goes to that file.
  AppProcess(const std::string& display, std::function<void()> body,
             const std::string& stdoutPath = "");
  ~AppProcess();  // stops the child if it still runs
  AppProcess(const AppProcess&) = delete;
  AppProcess& operator=(const AppProcess&) = delete;

  pid_t pid() const { return pid_; }
  bool send(const std::string& line);  // one command line to the child

  // Waits until a report starting with prefix arrives at or after report number `from`;
  // returns its index, or -1 on time-out. *line gets the report.
  int waitFor(const std::string& prefix, int timeoutMs, std::string* line = nullptr,
              size_t from = 0);
  std::vector<std::string> reports();  // all so far
  // Waits for the child to end; true with its waitpid status when it did. The reports
  // it wrote before ending are all collected when this returns true.
  bool waitExit(int timeoutMs, int* status);

 private:
  void readLoop();

  pid_t pid_ = -1;
  int reportFd_ = -1;   // parent's read end
  int commandFd_ = -1;  // parent's write end
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  bool eof_ = false;
};

}  // namespace cltest
