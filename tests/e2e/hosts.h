// Instances of the real program on test hosts: each runs in a host's network namespace,
// in a working directory of its own with its own data/configuration/, on an Xvfb screen of
// its own (windows on one screen without a window manager would overlap at (-1, -1)).
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <memory>
#include <string>
#include <vector>

#include "process.h"
#include "testnet.h"
#include "xvfb.h"
#include "xwindow.h"

namespace cltest {

// The role file that makes a server (true) or a client, and a network file naming the group.
std::string RoleFile(bool server);
std::string NetworkFile(const std::string& group, int port);

class Instance {
 public:
  // Writes the configuration (an empty text: no such file) and starts the program on `host` of `net`, behind `launcher`
  // when one is given (e.g. a checker the program runs under). ok() tells whether the X
  // server came up and the program's window appeared within windowTimeoutMs.
  Instance(const TestNetwork& net, int host, const std::string& roleFile, const std::string& networkFile,
           const std::vector<std::string>& launcher = {}, int windowTimeoutMs = 30000);
  ~Instance();  // ends the program by its PID if it still runs
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  bool ok() const { return window_ != 0; }
  const std::string& error() const { return error_; }
  XClient& x() { return *client_; }
  unsigned long window() const { return window_; }
  pid_t pid() const { return child_.pid; }
  std::string console() const;  // everything the program wrote to standard output so far
  std::string errors() const;   // everything it wrote to standard error so far

  // Polls the window's colour until `accept` says yes; *last gets the last reading.
  template <typename Accept>
  bool waitFor(Accept accept, int timeoutMs, Rgb* last = nullptr);

  // Escape, as a user presses it with the pointer over the window; waits for the process
  // to end and returns its waitpid status (-1 when it did not end).
  int pressEscapeAndWait(int timeoutMs = 20000);
  // Waits for the process to end by itself; its waitpid status, or -1 on time-out.
  int waitForExit(int timeoutMs);

 private:
  XvfbServer xvfb_;
  TempDir dir_;
  Child child_;
  std::unique_ptr<XClient> client_;
  unsigned long window_ = 0;
  std::string error_;
  bool ended_ = false;
};

bool WaitForColour(XClient& x, unsigned long window, bool (*accept)(const Rgb&, const void*), const void* ctx,
                   int timeoutMs, Rgb* last);

template <typename Accept>
bool Instance::waitFor(Accept accept, int timeoutMs, Rgb* last) {
  return WaitForColour(
      *client_, window_,
      [](const Rgb& c, const void* ctx) { return (*static_cast<const Accept*>(ctx))(c); }, &accept, timeoutMs, last);
}

// A fixture for tests of whole instances on `Hosts` test hosts, all on one group and port.
template <int Hosts>
class InstancesTest : public ::testing::Test {
 protected:
  InstancesTest(std::string group, int port) : group_(std::move(group)), port_(port) {}
  void SetUp() override { ASSERT_TRUE(net.ok()) << net.error(); }

  // Starts a server or a client on `host`; a failure to come up is reported, not fatal.
  std::unique_ptr<Instance> start(int host, bool server) {
    auto instance = std::make_unique<Instance>(net, host, RoleFile(server), NetworkFile(group_, port_));
    EXPECT_TRUE(instance->ok()) << instance->error();
    return instance;
  }

  static void expectCleanExit(Instance& instance) {
    const int status = instance.pressEscapeAndWait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }

  TestNetwork net{Hosts};

 private:
  std::string group_;
  int port_;
};

}  // namespace cltest
