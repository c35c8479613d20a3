// Child processes for tests: run a command to completion, or start one and stop it by
// its PID.  Every child started here gets SIGKILL when the test process dies, so a
// crashed test leaves nothing running.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace cltest {

struct SpawnOptions {
  std::vector<std::string> env;  // extra NAME=value entries on top of the test's environment
  std::string stdoutPath;        // empty: inherit; otherwise truncated and written
  std::string stderrPath;        // empty: inherit; "=stdout" joins stdout
  std::string workDir;           // empty: inherit
  bool stdinPipe = false;        // give the child a pipe as standard input (see Child::stdinFd)
};

struct Child {
  pid_t pid = -1;
  int stdinFd = -1;  // write end of the child's standard input, when asked for
};

// fork() for every child of a test. In the child (result 0) SIGKILL is armed for when the
// test process dies, and a child whose parent died before that has already ended; the child
// must end with _exit. -1 when the fork fails.
pid_t ForkChild();

// Starts argv[0] (looked up on PATH). Returns pid -1 when the fork or exec fails.
Child Spawn(const std::vector<std::string>& argv, const SpawnOptions& options = {});

// Runs a command and waits for it. Returns its exit status, or -1 when it could not run or
// ended on a signal.
int Run(const std::vector<std::string>& argv, const SpawnOptions& options = {});

// Waits up to timeoutMs for pid to end. True when it ended; *status gets the waitpid status.
bool WaitFor(pid_t pid, int timeoutMs, int* status);

// Sends SIGTERM, waits up to graceMs, then SIGKILL, and reaps. Safe on pid <= 0.
void Stop(pid_t pid, int graceMs = 1000);

// CPU time a process has used (user and system), in seconds; 0 when it cannot be read.
double CpuSeconds(pid_t pid);
// Its resident memory (VmRSS) in kB; -1 when it cannot be read.
long ResidentKb(pid_t pid);

// Files and folders (files.cpp; these also build for Windows).

// Reads a whole file; empty when it cannot be read.
std::string ReadFile(const std::string& path);

// A fresh directory under $TMPDIR (or /tmp; on Windows the user's temporary folder), removed
// with everything in it by the destructor.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // Writes a file below the directory, creating the folders on the way; returns its path.
  std::string write(const std::string& relative, const std::string& contents) const;

 private:
  std::string path_;
};

// A TCP connection to 127.0.0.1:`port` (a server in the test's namespace), or -1.
int ConnectLoopback(int port);

}  // namespace cltest
