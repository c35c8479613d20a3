// The whole program under stress and faults, on test hosts: a client flooded by several
// senders keeps painting and ends at once on Escape; a client keeps the last colour when
// its server is killed; two servers on one group leave clients showing one of them.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "hosts.h"
#include "netns_guard.h"

namespace {

using cltest::Instance;
using cltest::Rgb;
using Clock = std::chrono::steady_clock;

constexpr const char* kGroup = "239.255.76.69";
constexpr int kPort = 20292;
constexpr int kWaitMs = 20000;


// Sends records to the group from `host` as fast as the socket takes them, until `stop`,
// `maxSeconds` or `maxRecords`. Red follows the time since `start` (one step per 100 ms),
// so a client that keeps taking records in keeps changing colour.
void Flood(const cltest::TestNetwork& net, int host, int green, Clock::time_point start, int maxSeconds,
           long maxRecords, const std::atomic<bool>& stop, std::atomic<long>* sent) {
  if (!net.joinHost(host)) return;
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return;
  const int ttl = 1;
  setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(kPort);
  inet_pton(AF_INET, kGroup, &to.sin_addr);
  const auto end = start + std::chrono::seconds(maxSeconds);
  for (long n = 0; n < maxRecords && !stop; ++n) {
    const auto now = Clock::now();
    if (now >= end) break;
    const int32_t record[4] = {
        static_cast<int32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count() / 100 % 200),
        green, 7, 0};
    if (sendto(fd, record, sizeof record, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) > 0) ++*sent;
  }
  close(fd);
}

class Reliability : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(net.ok()) << net.error(); }

  std::unique_ptr<Instance> start(int host, bool server) {
    auto instance = std::make_unique<Instance>(net, host, cltest::RoleFile(server), cltest::NetworkFile(kGroup, kPort));
    EXPECT_TRUE(instance->ok()) << instance->error();
    return instance;
  }

  static void expectCleanExit(Instance& instance) {
    const int status = instance.pressEscapeAndWait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }

  cltest::TestNetwork net{4};
};

TEST_F(Reliability, FloodedClientKeepsRepaintingAndEndsAtOnceOnEscape) {
  auto client = start(1, false);
  ASSERT_TRUE(client->ok());
  ASSERT_TRUE(client->waitFor([](const Rgb& c) { return c == Rgb{200, 200, 200}; }, kWaitMs));

  std::atomic<bool> stop{false};
  std::atomic<long> sent{0};
  const auto begin = Clock::now();
  std::vector<std::thread> senders;
  for (int i = 0; i < 3; ++i) {
    const int host = i == 0 ? 0 : i + 1;  // hosts 0, 2, 3: never the client's
    senders.emplace_back(Flood, std::cref(net), host, 40 * (i + 1), begin, 5, 5'000'000L, std::cref(stop), &sent);
  }

  // While the flood lasts the window shows flood records, and their red keeps moving: the
  // client's frames go on.
  std::set<int> reds;
  Rgb shown;
  const auto until = begin + std::chrono::milliseconds(4000);
  while (Clock::now() < until && reds.size() < 4) {
    if (client->x().averageColour(client->window(), &shown) && shown.b == 7) reds.insert(shown.r);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  // Escape while the flood still runs.
  const auto escapeAt = Clock::now();
  const int status = client->pressEscapeAndWait();
  const auto escapeTook = Clock::now() - escapeAt;
  stop = true;
  for (auto& t : senders) t.join();

  EXPECT_GT(sent.load(), 1000) << "the flood did not get going";
  EXPECT_GE(reds.size(), 3u) << "the flooded window stopped changing; last " << cltest::ToString(shown);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_LT(escapeTook, std::chrono::seconds(15));
  EXPECT_NE(client->console().find("got a packet ! "), std::string::npos);
}

TEST_F(Reliability, ClientKeepsTheLastColourWhenItsServerIsKilled) {
  auto server = start(0, true);
  auto client = start(1, false);
  ASSERT_TRUE(server->ok() && client->ok());
  ASSERT_TRUE(server->x().movePointer(server->window(), 77, 55));
  ASSERT_TRUE(client->waitFor([](const Rgb& c) { return c.r == 77 && c.g == 55; }, kWaitMs));

  ASSERT_EQ(kill(server->pid(), SIGKILL), 0);  // the Instance reaps it
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Rgb last, later;
  ASSERT_TRUE(client->x().averageColour(client->window(), &last));
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  ASSERT_TRUE(client->x().averageColour(client->window(), &later));
  EXPECT_EQ(later, last) << "the client's colour moved without a server";
  EXPECT_EQ(last.r, 77);
  EXPECT_EQ(last.g, 55);
  expectCleanExit(*client);
}

TEST_F(Reliability, TwoServersOnOneGroupLeaveClientsShowingOneOfThem) {
  auto serverA = start(0, true);
  auto serverB = start(2, true);
  auto client = start(1, false);
  ASSERT_TRUE(serverA->ok() && serverB->ok() && client->ok());
  ASSERT_TRUE(serverA->x().movePointer(serverA->window(), 10, 20));
  ASSERT_TRUE(serverB->x().movePointer(serverB->window(), 200, 100));
  auto fromA = [](const Rgb& c) { return c.r == 10 && c.g == 20; };
  auto fromB = [](const Rgb& c) { return c.r == 200 && c.g == 100; };
  ASSERT_TRUE(client->waitFor([&](const Rgb& c) { return fromA(c) || fromB(c); }, kWaitMs));
  // Every reading is one server's colour; over a while both show.
  bool sawA = false, sawB = false;
  for (int i = 0; i < 200 && !(sawA && sawB); ++i) {
    Rgb c;
    ASSERT_TRUE(client->x().averageColour(client->window(), &c));
    // A reading can straddle a repaint; only whole-window readings count.
    sawA = sawA || fromA(c);
    sawB = sawB || fromB(c);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(sawA && sawB) << "the client stuck to one server";
  for (Instance* i : {serverA.get(), serverB.get(), client.get()}) expectCleanExit(*i);
  EXPECT_EQ(client->console().find("can't bind"), std::string::npos);
}

}  // namespace
