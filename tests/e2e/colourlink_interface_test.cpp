// The interface element with the real program, on hosts with two network cards
// (cltest::TestNetwork(3, 2): host i has cl0 198.51.100.(10+i) and cl1 198.51.101.(10+i); the
// multicast route goes to cl0). Only the card the server chooses carries its records.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "instance.h"
#include "waiting.h"
#include "ofxUDPManager.h"
#include "programs.h"
#include "text.h"

namespace {

const char kGroup[] = "239.255.76.67";
constexpr int kPort = 20290;

std::string NetworkFile(const std::string& interfaceAddress) {
  return cltest::NetworkFile(kGroup, kPort, interfaceAddress);
}

class TwoCards : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(net.ok()) << net.error(); }

  // A member of the group on `host`, joined on card `card`.
  std::unique_ptr<ofxUDPManager> receiver(int host, int card) {
    auto udp = std::make_unique<ofxUDPManager>();
    net.onHost(host, [&] { udp->Create(); });
    EXPECT_TRUE(udp->SetMulticastInterface(net.address(host, card).c_str()));
    EXPECT_TRUE(udp->BindMcast(kGroup, kPort));
    return udp;
  }

  // True when a record arrives within `seconds`.
  static bool gets(ofxUDPManager& udp, int seconds) {
    udp.SetTimeoutReceive(seconds);
    char record[16];
    return udp.Receive(record, sizeof record) == 16;
  }

  cltest::TestNetwork net{3, 2};
};

TEST_F(TwoCards, ServerSendsThroughTheChosenCardOnly) {
  auto onCard0 = receiver(2, 0);
  cltest::Instance server(net, 0, cltest::RoleFile(true), NetworkFile(net.address(0, 1)));
  ASSERT_TRUE(server.ok()) << server.error();
  // A client that joins on the same card follows the server: red and green 0 (the pointer
  // never entered the server's window) instead of the initial grey.
  cltest::Instance client(net, 1, cltest::RoleFile(false), NetworkFile(net.address(1, 1)));
  ASSERT_TRUE(client.ok()) << client.error();
  cltest::Rgb shown;
  EXPECT_TRUE(client.waitFor([](const cltest::Rgb& c) { return c.r == 0 && c.g == 0 && c.b >= 127; }, 20000, &shown))
      << "client shows " << cltest::ToString(shown) << "\n" << client.console();
  EXPECT_FALSE(gets(*onCard0, 3));
  // The monitor told to join on host 2's second card sees the records there.
  cltest::TempDir dir;
  std::vector<std::string> monitor = net.enter(2);
  monitor.insert(monitor.end(), {cltest::ProgramPath("colourlink-monitor"), "--group", kGroup, "--port", std::to_string(kPort), "--interface",
                                 net.address(2, 1), "--seconds", "2"});
  cltest::SpawnOptions options;
  options.stdoutPath = dir.path() + "/monitor.txt";
  ASSERT_EQ(cltest::Run(monitor, options), 0);
  const std::string seen = cltest::ReadFile(dir.path() + "/monitor.txt");
  EXPECT_NE(seen.find("interface 198.51.101.12"), std::string::npos) << seen;
  EXPECT_NE(seen.find("198.51.101.10:" + std::to_string(kPort) + " "), std::string::npos) << seen;
  EXPECT_NE(seen.find("summary: 2 s, 1 sender, "), std::string::npos) << seen;
  EXPECT_NE(server.console().find("multicast interface:\n198.51.101.10\nI am the SERVER\n"), std::string::npos)
      << server.console();
}

TEST_F(TwoCards, WithoutTheElementTheRecordsFollowTheMulticastRoute) {
  auto onCard0 = receiver(1, 0);
  auto onCard1 = receiver(2, 1);
  cltest::Instance server(net, 0, cltest::RoleFile(true), NetworkFile(""));
  ASSERT_TRUE(server.ok()) << server.error();
  EXPECT_TRUE(gets(*onCard0, 10));
  EXPECT_FALSE(gets(*onCard1, 3));
  EXPECT_EQ(server.console().find("multicast interface"), std::string::npos) << server.console();
}

// The server's chosen card is deleted and made again with the same address (a VPN or a
// virtual network restarted): the server tells the failure, follows the new card without a
// restart, and tells that the records go out again.
TEST_F(TwoCards, ServerFollowsItsCardWhenTheCardIsMadeAgain) {
  const std::string card = net.address(0, 1);
  cltest::Instance server(net, 0, cltest::RoleFile(true), NetworkFile(card));
  cltest::Instance client(net, 1, cltest::RoleFile(false), NetworkFile(net.address(1, 1)));
  ASSERT_TRUE(server.ok() && client.ok()) << server.error() << client.error();
  const auto shows = [&](int x, int y) {
    EXPECT_TRUE(server.x().movePointer(server.window(), x, y));
    cltest::Rgb shown;
    EXPECT_TRUE(client.waitFor([&](const cltest::Rgb& c) { return c.r == x && c.g == y; }, 20000, &shown))
        << "client shows " << cltest::ToString(shown) << "\n" << server.errors();
  };
  shows(20, 30);

  const std::string inner = net.interfaceName(1);
  ASSERT_EQ(net.ip(0, {"link", "del", inner}), 0);
  const std::string where = std::string(kGroup) + ":" + std::to_string(kPort);
  EXPECT_TRUE(cltest::PollUntil(20000, [&] {
    return server.errors().find("records cannot be sent to " + where + " (send: ") != std::string::npos;
  })) << server.errors();
  ASSERT_EQ(net.ip(-1, {"link", "add", "clh0b1", "type", "veth", "peer", "name", inner, "netns",
                        std::to_string(net.hostPid(0))}),
            0);
  ASSERT_EQ(net.ip(-1, {"link", "set", "clh0b1", "master", "clbr1", "up"}), 0);
  ASSERT_EQ(net.ip(0, {"addr", "add", card + "/24", "dev", inner}), 0);
  ASSERT_EQ(net.ip(0, {"link", "set", inner, "up"}), 0);
  shows(90, 80);
  EXPECT_TRUE(cltest::PollUntil(20000, [&] {
    return server.errors().find("records go out to " + where + " again; ") != std::string::npos;
  })) << server.errors();
  EXPECT_EQ(cltest::CountOf(server.errors(), "records cannot be sent"), 1u) << server.errors();
}

}  // namespace
