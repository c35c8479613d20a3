// Status reports from whole instances on separate hosts: what a member of the status group
// hears of a server, a client that follows it and a client on another port, what it hears
// once the server is gone, and that neither garbage on the status port nor the reports
// themselves change what the instances do or print.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "instances_test.h"
#include "statusReport.h"
#include "udp_peer.h"

namespace {

using cltest::Instance;

constexpr const char* kGroup = "239.255.76.67";
constexpr int kPort = 20290;
constexpr const char* kStatusGroup = "239.255.76.68";
constexpr int kStatusPort = 20300;
// Instances start slowly on a loaded machine of 2 cores; every wait polls for its condition.
constexpr int kWaitMs = 60000;

class StatusHosts : public cltest::InstancesTest<4> {
 protected:
  StatusHosts() : InstancesTest(kGroup, kPort) {}

  std::unique_ptr<Instance> startOn(int host, bool server, int port, const std::vector<std::string>& args) {
    auto instance = std::make_unique<Instance>(net, host, cltest::RoleFile(server), cltest::NetworkFile(kGroup, port),
                                               std::vector<std::string>{}, 30000, args);
    EXPECT_TRUE(instance->ok()) << instance->error();
    return instance;
  }

  // Reads reports until `done` holds for the latest one of each name, or kWaitMs pass.
  bool hear(const cltest::UdpPeer& member, const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      cltest::Bytes bytes;
      std::string from;
      if (!member.receive(&bytes, 500, &from)) continue;
      clstatus::Report r;
      if (!clstatus::DecodeReport(reinterpret_cast<const char*>(bytes.data()), bytes.size(), &r)) {
        ++refused;
        continue;
      }
      latest[r.name] = r;
      source[r.name] = from;
    }
    return true;
  }

  bool is(const std::string& name, clstatus::State state) const {
    const auto it = latest.find(name);
    return it != latest.end() && it->second.state == state;
  }

  std::map<std::string, clstatus::Report> latest;
  std::map<std::string, std::string> source;  // the sender's address, as the member saw it
  int refused = 0;                            // datagrams heard that are no report
};

TEST_F(StatusHosts, AMemberOfTheStatusGroupHearsEveryInstanceAndItsState) {
  const cltest::UdpPeer member(net, 3, cltest::MemberOf(kStatusGroup, kStatusPort));
  ASSERT_TRUE(member.ok()) << member.error();
  auto server = startOn(0, true, kPort, {"--status", "--name", "server-a"});
  auto following = startOn(1, false, kPort, {"--status", "--name=screen-1"});
  auto elsewhere = startOn(2, false, kPort + 1, {"--name", "screen-2", "--status"});
  // The same client without --status, for its standard output.
  auto twin = startOn(3, false, kPort + 1, {"--name", "screen-2"});

  // The rates are those of the last whole second: reports after the first two seconds.
  const auto settled = [&](const std::string& name) {
    const auto it = latest.find(name);
    return it != latest.end() && it->second.uptimeSeconds >= 2.0;
  };
  ASSERT_TRUE(hear(member, [&] {
    return is("server-a", clstatus::State::sending) && is("screen-1", clstatus::State::following) &&
           is("screen-2", clstatus::State::neverReceived) && settled("server-a") && settled("screen-1") &&
           settled("screen-2");
  })) << "heard " << latest.size() << " instances";
  EXPECT_EQ(latest.count("screen-2 data"), 0u);  // --name wins over the fallback

  struct Expected {
    std::string name;
    int host;
    bool server;
    int port;
    int senders;
  };
  const Expected expected[] = {{"server-a", 0, true, kPort, 0},
                               {"screen-1", 1, false, kPort, 1},
                               {"screen-2", 2, false, kPort + 1, 0}};
  for (const Expected& e : expected) {
    const clstatus::Report& r = latest[e.name];
    EXPECT_EQ(r.server, e.server) << e.name;
    EXPECT_EQ(r.address, net.address(e.host)) << e.name;
    EXPECT_EQ(source[e.name], net.address(e.host)) << e.name;
    EXPECT_EQ(r.group, kGroup) << e.name;
    EXPECT_EQ(r.port, e.port) << e.name;
    EXPECT_EQ(r.platform, clstatus::ThisPlatform()) << e.name;
    EXPECT_EQ(r.senders, e.senders) << e.name;
    EXPECT_FALSE(r.fullscreen) << e.name;
    EXPECT_GT(r.framesPerSecond, 0.0) << e.name;
  }
  EXPECT_TRUE(latest["server-a"].hasCounter);
  EXPECT_GT(latest["screen-1"].recordsPerSecond, 0.0);
  EXPECT_FALSE(latest["screen-2"].hasColour);
  EXPECT_EQ(refused, 0);

  // Garbage on the status port, from the hosts' side: the instances go on reporting.
  const cltest::UdpPeer stray(net, 3, cltest::SenderOn(net.address(3)));
  ASSERT_TRUE(stray.ok()) << stray.error();
  const std::vector<cltest::Bytes> garbage = {
      {}, {'{'}, {'[', '1', ']'}, cltest::Bytes(2000, 'x'), {'{', '"', 'c', 'o', 'l', 'o', 'u', 'r', '"', ':', '1', '}'}};
  for (int round = 0; round < 40; ++round) {
    for (const cltest::Bytes& g : garbage) ASSERT_TRUE(stray.send(kStatusGroup, kStatusPort, g));
  }
  const uint32_t seqBefore = latest["screen-1"].sequence;
  ASSERT_TRUE(hear(member, [&] { return latest["screen-1"].sequence >= seqBefore + 2; }));
  EXPECT_TRUE(is("screen-1", clstatus::State::following));
  EXPECT_GT(refused, 0);  // the member heard the garbage too

  // The server gone: the client that followed it reports no record, with its silence.
  // A stop signal is a clean end: the server's last report says so.
  server.reset();  // ends the program by its PID
  ASSERT_TRUE(hear(member, [&] { return is("screen-1", clstatus::State::noRecord); }));
  EXPECT_TRUE(is("server-a", clstatus::State::stopped));
  EXPECT_GE(latest["screen-1"].silentSeconds, 2.5);
  EXPECT_TRUE(latest["screen-1"].hasColour);  // the last colour applied stays

  // The reports change nothing on standard output, and say nothing on standard error.
  EXPECT_TRUE(elsewhere->waitForConsole("bound \n", 1, kWaitMs));
  EXPECT_TRUE(twin->waitForConsole("bound \n", 1, kWaitMs));
  EXPECT_EQ(elsewhere->console(), twin->console());
  for (Instance* instance : {following.get(), elsewhere.get()}) {
    EXPECT_EQ(instance->errors().find("status reports"), std::string::npos) << instance->errors();
  }
  expectCleanExit(*following);
  expectCleanExit(*elsewhere);
}

}  // namespace
