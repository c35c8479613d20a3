// The program as it meets real machines: a network that comes up late or goes away and
// comes back, a console that nobody reads, mistyped files, a second server, a server that
// dies, a link too slow for the records. Each instance runs on a test host of its own;
// standard output and standard error are read apart.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "instances_test.h"

namespace {

using cltest::Instance;
using cltest::Rgb;
using Clock = std::chrono::steady_clock;

constexpr const char* kGroup = "239.255.76.70";
constexpr int kPort = 20293;
constexpr int kWaitMs = 20000;

const std::string kTrying = "---------- trying to bind --------- \n";

class Field : public cltest::InstancesTest<3> {
 protected:
  Field() : InstancesTest(kGroup, kPort) {}

  // Moves the server's pointer to (x, y) and waits until the client shows red x, green y.
  // Returns how long that took, or -1 ms on time-out.
  std::chrono::milliseconds follow(Instance& server, Instance& client, int x, int y, int timeoutMs = kWaitMs) {
    EXPECT_TRUE(server.x().movePointer(server.window(), x, y));
    const auto begin = Clock::now();
    Rgb shown;
    const bool ok = client.waitFor([&](const Rgb& c) { return c.r == x && c.g == y; }, timeoutMs, &shown);
    EXPECT_TRUE(ok) << "client shows " << cltest::ToString(shown) << ", server's pointer at " << x << ", " << y;
    if (!ok) return std::chrono::milliseconds(-1);
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begin);
  }

  std::unique_ptr<Instance> startBehind(int host, bool server, const std::vector<std::string>& launcher) {
    auto instance = std::make_unique<Instance>(net, host, cltest::RoleFile(server),
                                               cltest::NetworkFile(kGroup, kPort), launcher);
    EXPECT_TRUE(instance->ok()) << instance->error();
    return instance;
  }
};

// A machine that starts the program before its network is up: the first join fails for
// want of a route; once the route is there the client joins and follows, without a restart.
TEST_F(Field, ClientStartedWithoutARouteFollowsOnceTheRouteIsAdded) {
  ASSERT_EQ(net.ip(1, {"route", "del", "224.0.0.0/4"}), 0);
  auto server = start(0, true);
  auto client = start(1, false);
  ASSERT_TRUE(server->ok() && client->ok());
  ASSERT_TRUE(client->waitForConsole(kTrying + kTrying + kTrying, 1, kWaitMs)) << client->console();
  EXPECT_EQ(client->console().find("bound \n"), std::string::npos);

  ASSERT_EQ(net.ip(1, {"route", "add", "224.0.0.0/4", "dev", net.interfaceName()}), 0);
  const auto took = follow(*server, *client, 61, 42);
  RecordProperty("follows_after_route_added_ms", std::to_string(took.count()));
  EXPECT_EQ(client->console().find("can't bind to port"), std::string::npos) << "the port was never taken";
  for (Instance* i : {server.get(), client.get()}) expectCleanExit(*i);
}

// Whatever reads the console may go away or never take a byte: the client goes on
// following and ends on Escape with status 0.
TEST_F(Field, ClientWhoseConsoleIsGoneKeepsFollowingAndEndsOnEscape) {
  const std::vector<std::vector<std::string>> consoles = {
      {"bash", "-c", "set -o pipefail; \"$0\" | head -3"},
      {"bash", "-c", "exec \"$0\" >/dev/full"},
  };
  auto server = start(0, true);
  ASSERT_TRUE(server->ok());
  for (const auto& launcher : consoles) {
    SCOPED_TRACE(launcher.back());
    auto client = startBehind(1, false, launcher);
    ASSERT_TRUE(client->ok());
    // Long after head has gone: the client must still be there and following.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    follow(*server, *client, 30, 40);
    follow(*server, *client, 130, 140);
    expectCleanExit(*client);
  }
  expectCleanExit(*server);
}

}  // namespace
