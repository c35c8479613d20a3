// A fixture for tests of whole instances on `Hosts` test hosts, all on one group and port.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <memory>
#include <string>
#include <utility>

#include "instance.h"

namespace cltest {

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

  // Waits until a server's window shows its own colour in place of the first grey: only
  // then does it take pointer motion (the motion of a window not yet shown is dropped).
  static bool waitForFirstFrame(Instance& server, int timeoutMs = 30000) {
    return server.waitFor([](const Rgb& c) { return !(c == Rgb{200, 200, 200}); }, timeoutMs);
  }

  // Escape ends the instance with status 0 within timeoutMs (a Windows program under Wine
  // takes its server down after it, which on a loaded machine of 2 cores takes long).
  static void expectCleanExit(Instance& instance, int timeoutMs = 20000) {
    const int status = instance.pressEscapeAndWait(timeoutMs);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }

  TestNetwork net{Hosts};

 private:
  std::string group_;
  int port_;
};

}  // namespace cltest
