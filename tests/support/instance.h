// Instances of the real program (the path given as --program=colourlink=PATH): each in a
// working directory of its own with its own data/configuration/, on an Xvfb screen of its
// own (windows on one screen without a window manager would overlap at (-1, -1)), on a test
// host's network namespace or in the test's own.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "instance_folder.h"
#include "process.h"
#include "testnet.h"
#include "xvfb.h"
#include "xwindow.h"

namespace cltest {

// The program under test, or "" when the test was not given it.
std::string ColourlinkPath();

// Starts argv in `folder` on X display `display`, with Mesa's software rasteriser without
// worker threads. Standard output goes to stdoutPath (empty: folder/console.log) and
// standard error apart to folder/errors.log, so that tests see the specified console lines
// alone.
Child StartOnScreen(const std::vector<std::string>& argv, const std::string& display, const std::string& folder,
                    const std::string& stdoutPath = "");

class Instance {
 public:
  // Writes the configuration (an empty text: no such file) and starts the program on
  // `host` of `net`, behind `launcher` when one is given (e.g. a checker the
  // program runs under), with `args` on the program's command line. ok() tells whether the
  // X server came up and the program's window appeared within windowTimeoutMs.
  Instance(const TestNetwork& net, int host, const std::string& roleFile, const std::string& networkFile,
           const std::vector<std::string>& launcher = {}, int windowTimeoutMs = 30000,
           const std::vector<std::string>& args = {});
  // The same in the test's own network namespace.
  Instance(const std::string& roleFile, const std::string& networkFile, int windowTimeoutMs = 30000);
  // In the test's own network namespace with `args` on the program's command line, in a
  // folder that holds `files` ({path relative to the folder, contents}) and an empty
  // data/configuration/.
  Instance(const std::vector<std::string>& args, const std::vector<std::pair<std::string, std::string>>& files,
           int windowTimeoutMs = 30000);
  // On `host` of `net`, a program other than --program=colourlink (e.g. the Windows build,
  // behind a launcher that runs it under Wine), started in the folder once `prepare` has
  // filled it.
  Instance(const TestNetwork& net, int host, const std::string& program, const std::vector<std::string>& launcher,
           const std::function<void(const InstanceFolder&)>& prepare, int windowTimeoutMs = 60000);
  ~Instance();  // ends the program by its PID if it still runs
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  bool ok() const { return window_ != 0; }
  const std::string& error() const { return error_; }
  XClient& x() { return *client_; }
  unsigned long window() const { return window_; }
  const std::string& display() const { return xvfb_.display(); }
  pid_t pid() const { return child_.pid; }
  const std::string& folder() const { return folder_.path(); }
  std::string console() const;  // everything the program wrote to standard output so far
  std::string errors() const;   // everything it wrote to standard error so far

  // Polls the window's colour until `accept` says yes; *last gets the last reading.
  template <typename Accept>
  bool waitFor(Accept accept, int timeoutMs, Rgb* last = nullptr) {
    return client_ && client_->waitFor(window_, accept, timeoutMs, last);
  }
  // Waits until `part` shows at least `times` times in the console.
  bool waitForConsole(const std::string& part, size_t times, int timeoutMs) const;

  // Escape, as a user presses it with the pointer over the window; waits for the process
  // to end and returns its waitpid status (-1 when it did not end).
  int pressEscapeAndWait(int timeoutMs = 20000);
  // Waits for the process to end by itself; its waitpid status, or -1 on time-out.
  int waitForExit(int timeoutMs);

 private:
  void start(const std::vector<std::string>& prefix, const std::vector<std::string>& args, int windowTimeoutMs,
             const std::string& program = ColourlinkPath());

  XvfbServer xvfb_;
  InstanceFolder folder_;
  Child child_;
  std::unique_ptr<XClient> client_;
  unsigned long window_ = 0;
  std::string error_;
  bool ended_ = false;
};

}  // namespace cltest
