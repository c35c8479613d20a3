// ofxUDPManager::SetMulticastInterface on real sockets. Each case runs in a private network
// namespace; the cases with two network cards build three hosts on two bridges
// (cltest::TestNetwork(3, 2)): host i has cl0 198.51.100.(10+i) and cl1 198.51.101.(10+i),
// and the multicast route goes to cl0.
#include "ofxUDPManager.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "stdout_capture.h"
#include "testnet.h"

namespace {

using cltest::StdoutOf;

const char kGroup[] = "239.12.34.57";
constexpr unsigned short kPort = 12001;

// Sends up to five records and reports whether `receiver` got one (each try waits 1 s).
bool Reaches(ofxUDPManager& sender, ofxUDPManager& receiver) {
  receiver.SetTimeoutReceive(1);
  char record[16] = {7, 0, 0, 0, 8, 0, 0, 0, 9};
  char buffer[16];
  for (int i = 0; i < 5; ++i) {
    if (sender.Send(record, 16) != 16) return false;
    if (receiver.Receive(buffer, 16) == 16) return true;
  }
  return false;
}

// A server and two clients on three hosts with two network cards each; client 0 joins on
// cl0, client 1 on cl1.
class TwoCards : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(net_.ok()) << net_.error();
    net_.onHost(0, [&] { server_.Create(); });
    net_.onHost(1, [&] { onCard0_.Create(); });
    net_.onHost(2, [&] { onCard1_.Create(); });
    ASSERT_NE(server_.m_sock, clnet::kInvalidSocket);
    ASSERT_NE(onCard0_.m_sock, clnet::kInvalidSocket);
    ASSERT_NE(onCard1_.m_sock, clnet::kInvalidSocket);
    ASSERT_TRUE(onCard0_.SetMulticastInterface(net_.address(1, 0).c_str()));
    ASSERT_TRUE(onCard0_.BindMcast(kGroup, kPort));
    ASSERT_TRUE(onCard1_.SetMulticastInterface(net_.address(2, 1).c_str()));
    ASSERT_TRUE(onCard1_.BindMcast(kGroup, kPort));
  }

  cltest::TestNetwork net_{3, 2};
  ofxUDPManager server_, onCard0_, onCard1_;
};

// Native only: qemu-user does not pass IP_MULTICAST_IF on.
TEST_F(TwoCards, ServerThatChoosesCardOneReachesOnlyTheClientsOnItNativeOnly) {
  ASSERT_TRUE(server_.SetMulticastInterface(net_.address(0, 1).c_str()));
  ASSERT_TRUE(server_.ConnectMcast(kGroup, kPort));
  EXPECT_TRUE(Reaches(server_, onCard1_));
  EXPECT_FALSE(Reaches(server_, onCard0_));
}

// Native only: qemu-user does not pass IP_MULTICAST_IF on.
TEST_F(TwoCards, WithoutAChoiceTheServerSendsAlongTheMulticastRouteNativeOnly) {
  ASSERT_TRUE(server_.ConnectMcast(kGroup, kPort));
  EXPECT_TRUE(Reaches(server_, onCard0_));
  EXPECT_FALSE(Reaches(server_, onCard1_));
}

// Native only: qemu-user does not pass IP_MULTICAST_IF on.
TEST_F(TwoCards, ABoundServerFollowsALaterChoiceNativeOnly) {
  ASSERT_TRUE(server_.ConnectMcast(kGroup, kPort));
  ASSERT_TRUE(server_.SetMulticastInterface(net_.address(0, 1).c_str()));
  EXPECT_TRUE(Reaches(server_, onCard1_));
  EXPECT_FALSE(Reaches(server_, onCard0_));
  // The empty text hands the choice back to the system: cl0 again.
  ASSERT_TRUE(server_.SetMulticastInterface(""));
  EXPECT_TRUE(Reaches(server_, onCard0_));
}

// A choice that cannot work fails the multicast set-up after its bind step, in both roles,
// and the bound socket then fails every retry at its bind step, as with a wrong group.
class UnusableInterface : public testing::TestWithParam<const char*> {};

TEST_P(UnusableInterface, FailsLikeAFailedJoin) {
  ofxUDPManager client, server;
  ASSERT_TRUE(client.Create());
  ASSERT_TRUE(server.Create());
  EXPECT_FALSE(client.SetMulticastInterface(GetParam()));
  EXPECT_FALSE(server.SetMulticastInterface(GetParam()));

  bool joined = true;
  EXPECT_EQ(StdoutOf([&] { joined = client.BindMcast(kGroup, kPort); }), "");
  EXPECT_FALSE(joined);
  EXPECT_EQ(StdoutOf([&] { joined = client.BindMcast(kGroup, kPort); }),
            "can't bind to port \n");
  EXPECT_FALSE(joined);
  EXPECT_FALSE(server.ConnectMcast(kGroup, kPort));
  EXPECT_FALSE(server.ConnectMcast(kGroup, kPort));
}

// The last one is well formed, but no interface of this host holds it.
INSTANTIATE_TEST_SUITE_P(Texts, UnusableInterface,
                         testing::Values("eth0", "127.0.0", "127.0.0.1 ", "300.1.2.3",
                                         "192.0.2.1"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return "case" + std::to_string(info.index);
                         });

// Native only: qemu-user does not pass IP_MULTICAST_IF on.
TEST(MulticastInterface, ChoosingBeforeTheSocketExistsIsAppliedByTheBindsNativeOnly) {
  // Loopback is the only card here; choosing it explicitly must work like no choice.
  ofxUDPManager server, client;
  EXPECT_TRUE(server.SetMulticastInterface("127.0.0.1"));
  EXPECT_TRUE(client.SetMulticastInterface("127.0.0.1"));
  ASSERT_TRUE(server.Create());
  ASSERT_TRUE(client.Create());
  ASSERT_TRUE(client.BindMcast(kGroup, kPort));
  ASSERT_TRUE(server.ConnectMcast(kGroup, kPort));
  EXPECT_TRUE(Reaches(server, client));
}

// Native only: qemu-user does not pass IP_MULTICAST_IF on.
TEST(MulticastInterface, AnEmptyTextUndoesAnUnparsableOneNativeOnly) {
  ofxUDPManager client;
  ASSERT_TRUE(client.Create());
  EXPECT_FALSE(client.SetMulticastInterface("no address"));
  EXPECT_TRUE(client.SetMulticastInterface(""));
  EXPECT_TRUE(client.BindMcast(kGroup, kPort));
}

}  // namespace
