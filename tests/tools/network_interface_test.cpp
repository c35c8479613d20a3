// The optional interface element of the network file, as the colour link manager reads and
// uses it. Each case runs in a private network namespace (loopback only).
#include "networkManager.h"

#include <gtest/gtest.h>

#include <string>

#include "stdout_capture.h"
#include "workdir.h"

namespace {

const char kHyphens[] = "--------------------------------------------------\n";

std::string NetworkFile(const std::string& interfaceElement) {
  return "<?xml version=\"1.0\" ?>\n<params>\n    <network>\n        <ip>239.255.76.67</ip>\n"
         "        <port>20290</port>\n" +
         interfaceElement + "    </network>\n</params>\n";
}

class InterfaceSetting : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(work.ok()); }
  void configure(bool server, const std::string& interfaceElement) {
    work.write("data/configuration/networkId.xml",
               std::string("<params><amServer>") + (server ? "1" : "0") + "</amServer></params>");
    work.write("data/configuration/networkSettings.xml", NetworkFile(interfaceElement));
  }
  template <typename Action>
  std::string stdoutOf(Action action) {
    cltest::StdoutCapture capture;
    action();
    std::fflush(stdout);
    return capture.text();
  }
  cltest::WorkDir work;
  networkManager manager;
};

TEST_F(InterfaceSetting, ChosenInterfaceIsStoredAndShownInTheBanner) {
  configure(true, "        <interface>127.0.0.1</interface>\n");
  EXPECT_EQ(stdoutOf([&] { manager.loadIdSettings(); }),
            std::string(kHyphens) +
                "loaded multicast network settings:\nmulticast IP address:\n239.255.76.67\n"
                "portNum:\n20290\nmulticast interface:\n127.0.0.1\nI am the SERVER\n" + kHyphens);
  EXPECT_EQ(manager.multicastInterface, "127.0.0.1");
}

TEST_F(InterfaceSetting, WithoutTheElementNothingChanges) {
  configure(false, "");
  EXPECT_EQ(stdoutOf([&] { manager.loadIdSettings(); }),
            std::string(kHyphens) +
                "loaded multicast network settings:\nmulticast IP address:\n239.255.76.67\n"
                "portNum:\n20290\nI am the CLIENT\n" + kHyphens);
  EXPECT_EQ(manager.multicastInterface, "");
  EXPECT_FALSE(manager.udpManager.m_bMulticastIfSet);
}

// Both roles open their socket on loopback's address, the one card of this namespace.
TEST_F(InterfaceSetting, BothRolesOpenOnALocalInterface) {
  configure(false, "        <interface>127.0.0.1</interface>\n");
  const std::string client = stdoutOf([&] { manager.setup(); });
  EXPECT_NE(client.find("---------- trying to bind --------- \nbound \n"), std::string::npos) << client;

  networkManager server;
  configure(true, "        <interface>127.0.0.1</interface>\n");
  EXPECT_NE(stdoutOf([&] { server.setup(); }).find("conneted \n"), std::string::npos);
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
  configure(false, std::string("        <interface>") + GetParam() + "</interface>\n");
  const std::string first = stdoutOf([&] { manager.setup(); });
  EXPECT_NE(first.find("---------- trying to bind --------- \n"), std::string::npos);
  EXPECT_EQ(first.find("bound"), std::string::npos) << first;
  EXPECT_FALSE(manager.connected);
  for (int frame = 0; frame < 2; ++frame) {
    EXPECT_EQ(stdoutOf([&] { manager.update(); }), "---------- trying to bind --------- \n");
  }
  EXPECT_FALSE(manager.connected);
}

TEST_P(UnusableInterfaceSetting, ServerNeverConnects) {
  configure(true, std::string("        <interface>") + GetParam() + "</interface>\n");
  const std::string first = stdoutOf([&] { manager.setup(); });
  EXPECT_EQ(first.find("conneted"), std::string::npos) << first;
  EXPECT_EQ(stdoutOf([&] { manager.update(); }), "");
  EXPECT_FALSE(manager.connected);
}

std::string CaseName(const testing::TestParamInfo<const char*>& info) {
  static const char* const kNames[] = {"Name", "ShortForm", "NotLocal"};
  return kNames[info.index];
}

INSTANTIATE_TEST_SUITE_P(Texts, UnusableInterfaceSetting, testing::Values("eth1", "10.0.0", "192.0.2.1"), CaseName);

}  // namespace
