/*
 * Starts child processes for tests, waits for them, ends them and reads their usage from /proc.
 * Spawn prepares arguments, environment and descriptors in the parent, then forks through
 * ForkChild and executes the command. Run adds a blocking wait to that, while Stop polls through
 * WaitFor between its two signals. Nothing is remembered here between calls: the caller holds the
 * pid, and a successful wait reaps the child, so that pid must not be used afterwards.
 */
#include "process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace cltest {
namespace {

int OpenForWrite(const std::string& path) {
  return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

}  // namespace

pid_t ForkChild() {
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    // Arming comes before the check: a parent that died earlier shows as a changed getppid(), one
    // that dies later raises the signal. The other order would leave a gap between the two.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
  }
  return pid;
}

Child Spawn(const std::vector<std::string>& argv, const SpawnOptions& options) {
  Child child;
  if (argv.empty()) return child;

  // Everything the child needs is prepared before fork: after it only
  // async-signal-safe calls are allowed.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  std::vector<std::string> envStore;
  for (char** e = environ; *e; ++e) envStore.emplace_back(*e);
  for (const auto& extra : options.env) {
    const auto eq = extra.find('=');
    // The name keeps its '=', so an extra "HOME=/x" replaces "HOME=/root" but leaves "HOMEDIR=/y"
    // alone.
    const std::string name = extra.substr(0, eq + 1);
    for (auto it = envStore.begin(); it != envStore.end();) {
      it = it->compare(0, name.size(), name) == 0 ? envStore.erase(it) : it + 1;
    }
    envStore.push_back(extra);
  }
  // Pointers are taken only once envStore is final, since adding or erasing entries can move the
  // strings.
  std::vector<char*> envp;
  for (auto& e : envStore) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  int outFd = -1, errFd = -1;
  if (!options.stdoutPath.empty()) outFd = OpenForWrite(options.stdoutPath);
  if (!options.stderrPath.empty() && options.stderrPath != "=stdout") {
    errFd = OpenForWrite(options.stderrPath);
  }
  int inPipe[2] = {-1, -1};
  if (options.stdinPipe && pipe2(inPipe, O_CLOEXEC) != 0) inPipe[0] = inPipe[1] = -1;

  const pid_t pid = ForkChild();
  if (pid == 0) {
    // The descriptors made by dup2 stay open across exec, while the close-on-exec originals vanish
    // there.
    if (outFd >= 0) dup2(outFd, STDOUT_FILENO);
    if (errFd >= 0) dup2(errFd, STDERR_FILENO);
    // Must follow the stdout redirection to join the new target. Sharing one open file also shares
    // its offset, so the two streams do not overwrite each other.
    if (options.stderrPath == "=stdout") dup2(STDOUT_FILENO, STDERR_FILENO);
    if (inPipe[0] >= 0) dup2(inPipe[0], STDIN_FILENO);
    if (!options.workDir.empty() && chdir(options.workDir.c_str()) != 0) _exit(127);
    execvpe(args[0], args.data(), envp.data());
    // A command that cannot be executed shows up as exit status 127, which Run passes on.
    _exit(127);
  }
  if (outFd >= 0) close(outFd);
  if (errFd >= 0) close(errFd);
  // With the parent's copy closed, writes to stdinFd fail once no child holds the read end.
  if (inPipe[0] >= 0) close(inPipe[0]);
  if (pid < 0) {
    if (inPipe[1] >= 0) close(inPipe[1]);
    return child;
  }
  child.pid = pid;
  child.stdinFd = inPipe[1];
  return child;
}

int Run(const std::vector<std::string>& argv, const SpawnOptions& options) {
  const Child child = Spawn(argv, options);
  if (child.pid < 0) return -1;
  int status = 0;
  while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool WaitFor(pid_t pid, int timeoutMs, int* status) {
  if (pid <= 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int local = 0;
  for (;;) {
    // Polled before the deadline is checked, so a timeout of 0 still notices a child that has
    // already ended.
    const pid_t r = waitpid(pid, &local, WNOHANG);
    if (r == pid) {
      if (status) *status = local;
      return true;
    }
    if (r < 0 && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void Stop(pid_t pid, int graceMs) {
  if (pid <= 0) return;
  if (kill(pid, SIGTERM) != 0 && errno == ESRCH) {
    waitpid(pid, nullptr, WNOHANG);
    return;
  }
  if (!WaitFor(pid, graceMs, nullptr)) {
    kill(pid, SIGKILL);
    WaitFor(pid, 5000, nullptr);
  }
}

double CpuSeconds(pid_t pid) {
  const std::string all = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  // The command name may hold spaces: the fields count from after its closing parenthesis.
  const size_t close = all.rfind(')');
  if (close == std::string::npos) return 0;
  // Skips ") " to land on field 3, the process state.
  std::istringstream fields(all.substr(close + 2));
  std::string field;
  double ticks = 0;
  // Fields 14 and 15 are user and system time in clock ticks: 150 and 50 at 100 ticks per second
  // give 2 seconds.
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14 || i == 15) ticks += std::atof(field.c_str());
  }
  return ticks / sysconf(_SC_CLK_TCK);
}

long ResidentKb(pid_t pid) {
  std::istringstream status(ReadFile("/proc/" + std::to_string(pid) + "/status"));
  std::string key;
  long kb = -1;
  while (status >> key) {
    if (key == "VmRSS:") {
      status >> kb;
      break;
    }
    // Drops the rest of the line, so the next word read is again a key.
    status.ignore(1 << 20, '\n');
  }
  return kb;
}

int ConnectLoopback(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  return fd;
}

}  // namespace cltest
