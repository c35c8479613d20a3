/*
 * Builds a small network out of namespaces, each kept alive by a paused child process whose PID is
 * the handle to it. The constructor starts the holders first, the switch before the hosts, and
 * then runs ip commands inside them to make bridges, links, addresses and routes. Commands enter a
 * namespace through nsenter and threads through setns, and both need the holder to be alive. The
 * first failure is kept in error_, and the destructor kills and reaps the holders that were
 * started.
 */
#include "testnet.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "process.h"

namespace cltest {

TestNetwork::TestNetwork(int hosts, int bridges) {
  switchPid_ = holdNamespace();
  for (int i = 0; i < hosts && switchPid_ > 0; ++i) {
    const pid_t pid = holdNamespace();
    if (pid <= 0) break;
    hostPids_.push_back(pid);
  }
  if (switchPid_ <= 0 || static_cast<int>(hostPids_.size()) != hosts) {
    error_ = "could not create the network namespaces (unshare needs root or a user namespace)";
    return;
  }
  if (!setUp(bridges) && error_.empty()) error_ = "could not set up the test network";
}

TestNetwork::~TestNetwork() {
  for (pid_t pid : hostPids_) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  if (switchPid_ > 0) {
    kill(switchPid_, SIGKILL);
    waitpid(switchPid_, nullptr, 0);
  }
}

pid_t TestNetwork::holdNamespace() {
  int ready[2];
  // The pipe is a handshake: the child reports only after unshare, so a returned PID already has
  // its own namespace. Without the wait, an ip command could enter the child while it still shares
  // the test's namespace.
  if (pipe2(ready, O_CLOEXEC) != 0) return -1;
  const pid_t pid = ForkChild();
  if (pid == 0) {
    close(ready[0]);
    const char ok = unshare(CLONE_NEWNET) == 0 ? 1 : 0;
    (void)!write(ready[1], &ok, 1);
    close(ready[1]);
    if (!ok) _exit(1);
    for (;;) pause();
  }
  // With the parent's write end closed, a child that dies before reporting gives end of file here
  // instead of a read that blocks for good.
  close(ready[1]);
  char ok = 0;
  const bool got = pid > 0 && read(ready[0], &ok, 1) == 1 && ok == 1;
  close(ready[0]);
  if (pid > 0 && !got) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
  }
  return pid;
}

std::string TestNetwork::address(int host, int bridge) const {
  return "198.51." + std::to_string(100 + bridge) + "." + std::to_string(10 + host);
}

std::string TestNetwork::interfaceName(int bridge) const { return "cl" + std::to_string(bridge); }

std::vector<std::string> TestNetwork::enter(int host) const {
  return {"nsenter", "-t", std::to_string(hostPids_.at(host)), "-n", "--"};
}

std::vector<std::string> TestNetwork::enterSwitch() const {
  return {"nsenter", "-t", std::to_string(switchPid_), "-n", "--"};
}

// Any negative host means the switch; a host number past the last one makes at() throw.
int TestNetwork::ip(int host, const std::vector<std::string>& args) const {
  std::vector<std::string> argv = host < 0 ? enterSwitch() : enter(host);
  argv.push_back("ip");
  argv.insert(argv.end(), args.begin(), args.end());
  return Run(argv);
}

bool TestNetwork::joinHost(int host) const {
  const std::string path = "/proc/" + std::to_string(hostPids_.at(host)) + "/ns/net";
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = setns(fd, CLONE_NEWNET) == 0;
  close(fd);
  return ok;
}

// A namespace belongs to a thread, so thread-self is opened; /proc/self would give the main
// thread's.
InHost::InHost(const TestNetwork& net, int host) : home_(open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC)) {
  ok_ = home_ >= 0 && net.joinHost(host);
}

InHost::~InHost() {
  if (home_ < 0) return;
  // setns moves the calling thread, so the object must be destroyed on the thread that made it.
  setns(home_, CLONE_NEWNET);
  close(home_);
}

bool TestNetwork::onHost(int host, const std::function<void()>& work) const {
  bool entered = false;
  std::thread([&] {
    entered = joinHost(host);
    if (entered) work();
  }).join();
  return entered;
}

bool TestNetwork::setUp(int bridges) {
  // After the first failure the remaining commands are skipped, so error_ names the one that broke
  // the set-up.
  auto must = [this](int host, const std::vector<std::string>& args) {
    if (!error_.empty()) return false;
    if (ip(host, args) == 0) return true;
    std::string cmd = "ip";
    for (const auto& a : args) cmd += " " + a;
    error_ = "failed: " + cmd + (host < 0 ? " (switch)" : " (host " + std::to_string(host) + ")");
    return false;
  };
  for (int b = 0; b < bridges; ++b) {
    const std::string br = "clbr" + std::to_string(b);
    // No snooping: the bridge floods every group to every port, as a plain switch does.
    must(-1, {"link", "add", br, "type", "bridge", "mcast_snooping", "0"});
    must(-1, {"link", "set", br, "up"});
  }
  for (int h = 0; h < hosts(); ++h) {
    must(h, {"link", "set", "lo", "up"});
    must(h, {"link", "set", "lo", "multicast", "on"});
    for (int b = 0; b < bridges; ++b) {
      const std::string outer = "clh" + std::to_string(h) + "b" + std::to_string(b);
      const std::string inner = interfaceName(b);
      must(-1, {"link", "add", outer, "type", "veth", "peer", "name", inner, "netns",
                std::to_string(hostPids_[h])});
      must(-1, {"link", "set", outer, "master", "clbr" + std::to_string(b), "up"});
      must(h, {"addr", "add", address(h, b) + "/24", "dev", inner});
      must(h, {"link", "set", inner, "up"});
      // This comes after the interface is up, since the kernel refuses a route through one that is
      // down.
      if (b == 0) must(h, {"route", "add", "224.0.0.0/4", "dev", inner});
    }
  }
  return error_.empty();
}

}  // namespace cltest
