// The optional interface element of the network file, as the colour link manager reads and
// uses it. Each case runs in a private network namespace (loopback only).
#include "networkManager.h"

#include <gtest/gtest.h>

#include <string>

#include "instance_folder.h"
#include "stdout_capture.h"

namespace {

using cltest::StdoutOf;

const char kGroup[] = "239.255.76.67";
constexpr int kPort = 20290;

class InterfaceSetting : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(work.ok()); }
  void configure(bool server, const std::string& interfaceAddress) {
    work.configure(server, kGroup, kPort, interfaceAddress);
  }
  cltest::WorkDir work;
  networkManager manager;
};

TEST_F(InterfaceSetting, ChosenInterfaceIsStoredAndShownInTheBanner) {
  configure(true, "127.0.0.1");
  EXPECT_EQ(StdoutOf([&] { manager.loadIdSettings(); }),
            "--------------------------------------------------\n"
            "loaded multicast network settings:\nmulticast IP address:\n239.255.76.67\n"
            "portNum:\n20290\nmulticast interface:\n127.0.0.1\nI am the SERVER\n"
            "--------------------------------------------------\n");
  EXPECT_EQ(manager.multicastInterface, "127.0.0.1");
}

TEST_F(InterfaceSetting, WithoutTheElementNothingChanges) {
  configure(false, "");
  EXPECT_EQ(StdoutOf([&] { manager.loadIdSettings(); }), cltest::Banner(kGroup, kPort, false));
  EXPECT_EQ(manager.multicastInterface, "");
  EXPECT_FALSE(manager.udpManager.m_bMulticastIfSet);
}

// Both roles open their socket on loopback's address, the one card of this namespace.
TEST_F(InterfaceSetting, BothRolesOpenOnALocalInterface) {
  configure(false, "127.0.0.1");
  const std::string client = StdoutOf([&] { manager.setup(); });
  EXPECT_NE(client.find("---------- trying to bind --------- \nbound \n"), std::string::npos) << client;

  networkManager server;
  configure(true, "127.0.0.1");
  EXPECT_NE(StdoutOf([&] { server.setup(); }).find("conneted \n"), std::string::npos);
  server.packet = {11, 22, 33, 0};
  server.update();
  EXPECT_EQ(manager.udpManager.m_bMulticastIfSet, true);
  manager.udpManager.SetTimeoutReceive(5);
  networkPacket got{};
  EXPECT_TRUE(manager.receive(&got));
  EXPECT_EQ(got.red, 11);
  EXPECT_EQ(got.blue, 33);
}

// A text that is no local address fails the attempt the way a wrong group does: a client
// keeps retrying with its bind lines, a server stays silent and sends nothing.
class UnusableInterfaceSetting : public InterfaceSetting, public testing::WithParamInterface<const char*> {};

// Each retry takes a fresh socket, so the port is never found taken.
TEST_P(UnusableInterfaceSetting, ClientKeepsRetryingWithItsBindLines) {
  configure(false, GetParam());
  const std::string first = StdoutOf([&] { manager.setup(); });
  EXPECT_NE(first.find("---------- trying to bind --------- \n"), std::string::npos);
  EXPECT_EQ(first.find("bound"), std::string::npos) << first;
  EXPECT_FALSE(manager.connected);
  for (int frame = 0; frame < 2; ++frame) {
    EXPECT_EQ(StdoutOf([&] { manager.update(); }), "---------- trying to bind --------- \n");
  }
  EXPECT_FALSE(manager.connected);
}

TEST_P(UnusableInterfaceSetting, ServerNeverConnects) {
  configure(true, GetParam());
  const std::string first = StdoutOf([&] { manager.setup(); });
  EXPECT_EQ(first.find("conneted"), std::string::npos) << first;
  EXPECT_EQ(StdoutOf([&] { manager.update(); }), "");
  EXPECT_FALSE(manager.connected);
}

std::string CaseName(const testing::TestParamInfo<const char*>& info) {
  static const char* const kNames[] = {"Name", "ShortForm", "NotLocal"};
  return kNames[info.index];
}

INSTANTIATE_TEST_SUITE_P(Texts, UnusableInterfaceSetting, testing::Values("eth1", "10.0.0", "192.0.2.1"), CaseName);

}  // namespace
