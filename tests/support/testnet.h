// Several test hosts on one machine: each host is a network namespace held open by a
// child process, joined to a bridge that lives in a further "switch" namespace.  Nothing
// is created in the namespace the test runs in, so the whole network vanishes with the
// holder processes (they die with the test process, also when it crashes).
//
// Host i (0-based) on bridge b has the interface "cl<b>" with the address
// 198.51.<100+b>.<10+i>/24; the multicast range 224.0.0.0/4 is routed to the interface of
// bridge 0, and loopback is up with multicast on.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace cltest {

class TestNetwork {
 public:
  // Builds `hosts` hosts, each attached to every one of `bridges` bridges. ok() tells
  // whether it worked; error() says why not.
  explicit TestNetwork(int hosts, int bridges = 1);
  ~TestNetwork();
  TestNetwork(const TestNetwork&) = delete;
  TestNetwork& operator=(const TestNetwork&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  int hosts() const { return static_cast<int>(hostPids_.size()); }

  pid_t hostPid(int host) const { return hostPids_.at(host); }
  pid_t switchPid() const { return switchPid_; }
  std::string address(int host, int bridge = 0) const;
  std::string interfaceName(int bridge = 0) const;

  // Prefix that runs a command in a host's namespace: {"nsenter", "-t", PID, "-n", "--"}.
  std::vector<std::string> enter(int host) const;
  // The same for the switch namespace (where the bridges and the host ends of the links live).
  std::vector<std::string> enterSwitch() const;

  // Runs `ip ARGS...` in a host's namespace (host -1: the switch). Returns its exit status.
  int ip(int host, const std::vector<std::string>& args) const;

  // Moves the calling thread into a host's namespace, so that sockets it opens from now on
  // belong to that host. Returns false when setns fails.
  bool joinHost(int host) const;
  // Runs `work` on a thread of its own in a host's namespace and waits for it: sockets it
  // opens belong to that host for their whole life. False (and `work` not run) when the
  // thread cannot enter the host.
  bool onHost(int host, const std::function<void()>& work) const;

 private:
  pid_t holdNamespace();
  bool setUp(int bridges);

  pid_t switchPid_ = -1;
  std::vector<pid_t> hostPids_;
  std::string error_;
};

// Moves the calling thread into a host's network namespace while it lives, and back after;
// sockets opened meanwhile stay on that host.
class InHost {
 public:
  InHost(const TestNetwork& net, int host);
  ~InHost();
  InHost(const InHost&) = delete;
  InHost& operator=(const InHost&) = delete;
  bool ok() const { return ok_; }

 private:
  int home_;
  bool ok_ = false;
};

}  // namespace cltest
