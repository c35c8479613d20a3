// ofxUDPManager on real sockets. Every case runs in a private network namespace of its own
// (loopback with multicast on and 224.0.0.0/4 routed to it); the cases with several hosts
// build them with cltest::TestNetwork inside it. The Windows pass runs the same cases under
// Wine, each binary in a namespace of its own, except those that need Linux itself (several
// hosts, descriptor numbers, the mode flags of a descriptor, a slow link).
#include "ofxUDPManager.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "stdout_capture.h"
#include "udp_peer.h"
#ifndef _WIN32
#include <sys/time.h>

#include "process.h"
#include "testnet.h"
#endif

namespace {

using cltest::StdoutOf;

char kGroup[] = "239.12.34.56";
constexpr unsigned short kPort = 11999;
using cltest::Bytes;

// The system's own handle behind a handle: these cases look at the socket itself with the
// system's calls.
#ifdef _WIN32
using Native = SOCKET;
using OptionLength = int;
#else
using Native = int;
using OptionLength = socklen_t;
#endif
Native Fd(clnet::SocketHandle sock) { return static_cast<Native>(sock); }

// Waits (up to 5 s) until something can be read on the socket, without taking it.
bool WaitForDatagram(Native fd) {
  return clnet::WaitReadableMs(static_cast<clnet::SocketHandle>(fd), 5000) == clnet::Readiness::kReady;
}

Bytes Pattern(size_t size, unsigned char first) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(first + i);
  return bytes;
}

std::string RemoteAddr(const ofxUDPManager& udp) {
  char text[16] = "unchanged";
  return udp.GetRemoteAddr(text) ? std::string(text) : std::string("(none)");
}

bool IsOpen(Native fd) {
#ifdef _WIN32
  int type = 0;
  int length = sizeof(type);
  return getsockopt(fd, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &length) == 0;
#else
  return fcntl(fd, F_GETFD) != -1;
#endif
}

// A receiver as the client uses it: created, bound to the group, polling.
class Receiver : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(udp.Create());
    ASSERT_TRUE(udp.BindMcast(kGroup, kPort));
    udp.SetTimeoutReceive(0);
  }
  ofxUDPManager udp;
  const cltest::UdpPeer sender{cltest::SenderOn()};
};

// --- sizes against a 16-byte buffer --------------------------------------------------

struct SizeCase {
  size_t sent;
  int result;
  bool senderKnown;
  bool tooLong;  // ReceiveWasTooLong() after it
};

class DatagramSize : public Receiver, public testing::WithParamInterface<SizeCase> {};

TEST_P(DatagramSize, GivesCountBytesAndSender) {
  const SizeCase& c = GetParam();
  const Bytes datagram = Pattern(c.sent, 1);
  ASSERT_TRUE(sender.send(kGroup, kPort, datagram));
  ASSERT_TRUE(WaitForDatagram(Fd(udp.m_sock)));

  char buffer[16];
  std::memset(buffer, 0xAA, sizeof(buffer));
  EXPECT_EQ(udp.Receive(buffer, 16), c.result);

  const size_t kept = std::min<size_t>(c.sent, 16);
  for (size_t i = 0; i < 16; ++i) {
    EXPECT_EQ(static_cast<unsigned char>(buffer[i]), i < kept ? datagram[i] : 0) << "byte " << i;
  }
  EXPECT_EQ(RemoteAddr(udp), c.senderKnown ? "127.0.0.1" : "(none)");
  EXPECT_EQ(udp.ReceiveWasTooLong(), c.tooLong);
  // Whatever the result, the sender of a datagram taken is in the field, for a caller that
  // ignores other senders' datagrams, empty and overlong ones among them.
  EXPECT_EQ(udp.m_remoteAddr.address, clnet::Ipv4Address::Loopback());
  // Whatever the result, the datagram is gone.
  EXPECT_EQ(udp.Receive(buffer, 16), -2);
  EXPECT_FALSE(udp.ReceiveWasTooLong());
}

INSTANTIATE_TEST_SUITE_P(IntoSixteenBytes, DatagramSize,
                         testing::Values(SizeCase{0, 0, false, false}, SizeCase{10, 10, true, false},
                                         SizeCase{16, 16, true, false}, SizeCase{20, -1, false, true},
                                         SizeCase{1472, -1, false, true}),
                         [](const testing::TestParamInfo<SizeCase>& info) {
                           return "Bytes" + std::to_string(info.param.sent);
                         });

TEST_F(Receiver, OverlongDatagramForgetsAnEarlierSender) {
  char buffer[16];
  ASSERT_TRUE(sender.send(kGroup, kPort, Pattern(4, 1)));
  ASSERT_TRUE(WaitForDatagram(Fd(udp.m_sock)));
  ASSERT_EQ(udp.Receive(buffer, 16), 4);
  ASSERT_EQ(RemoteAddr(udp), "127.0.0.1");

  ASSERT_TRUE(sender.send(kGroup, kPort, Pattern(20, 1)));
  ASSERT_TRUE(WaitForDatagram(Fd(udp.m_sock)));
  EXPECT_EQ(udp.Receive(buffer, 16), -1);
  EXPECT_EQ(RemoteAddr(udp), "(none)");
}

// A plain member of the group on the same port. The system hands a group datagram to all
// members in one pass, so once the witness holds the last of several datagrams, the
// receiver holds them all: a loaded machine may finish delivering after sendto returned.
TEST_F(Receiver, DrainsWaitingDatagramsInOrderThenTimesOut) {
  const cltest::UdpPeer witness(cltest::MemberOf(kGroup, kPort));
  const Bytes sent[] = {Pattern(16, 10), Pattern(0, 0), Pattern(7, 70)};
  for (const Bytes& d : sent) ASSERT_TRUE(sender.send(kGroup, kPort, d));
  ASSERT_TRUE(witness.take(3));

  for (const Bytes& d : sent) {
    char buffer[16];
    ASSERT_EQ(udp.Receive(buffer, 16), static_cast<int>(d.size()));
    EXPECT_TRUE(std::equal(d.begin(), d.end(), reinterpret_cast<unsigned char*>(buffer)));
  }
  char buffer[16];
  EXPECT_EQ(udp.Receive(buffer, 16), -2);
}

TEST_F(Receiver, PollWithNothingWaitingLeavesBufferAndSender) {
  char buffer[16];
  std::memset(buffer, 0x5C, sizeof(buffer));
  EXPECT_EQ(udp.Receive(buffer, 16), -2);
  EXPECT_EQ(RemoteAddr(udp), "(none)");
  for (char b : buffer) EXPECT_EQ(b, 0x5C);

  ASSERT_TRUE(sender.send(kGroup, kPort, Pattern(3, 1)));
  ASSERT_TRUE(WaitForDatagram(Fd(udp.m_sock)));
  ASSERT_EQ(udp.Receive(buffer, 16), 3);
  std::memset(buffer, 0x5C, sizeof(buffer));
  EXPECT_EQ(udp.Receive(buffer, 16), -2);
  EXPECT_EQ(RemoteAddr(udp), "127.0.0.1");
  for (char b : buffer) EXPECT_EQ(b, 0x5C);
}

// A limit counts whole seconds: it never gives up early (no upper bound: a loaded machine
// may wake it late).
TEST_F(Receiver, LimitInSecondsTimesOutWhenNothingComes) {
  udp.SetTimeoutReceive(1);
  char buffer[16];
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(udp.Receive(buffer, 16), -2);
  EXPECT_GE(std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count(), 0.9);
}

TEST_F(Receiver, LimitInSecondsTakesADatagramThatArrives) {
  udp.SetTimeoutReceive(5);
  ASSERT_TRUE(sender.send(kGroup, kPort, Pattern(5, 1)));
  char buffer[16];
  EXPECT_EQ(udp.Receive(buffer, 16), 5);
}

TEST_F(Receiver, TakesAUnicastDatagramToItsPort) {
  ASSERT_TRUE(sender.send("127.0.0.1", kPort, Pattern(8, 1)));
  ASSERT_TRUE(WaitForDatagram(Fd(udp.m_sock)));
  char buffer[16];
  EXPECT_EQ(udp.Receive(buffer, 16), 8);
}

TEST_F(Receiver, SecondBindMcastFailsWithMessageAndKeepsMembership) {
  bool again = true;
  EXPECT_EQ(StdoutOf([&] { again = udp.BindMcast(kGroup, kPort); }), "can't bind to port \n");
  EXPECT_FALSE(again);

  ASSERT_TRUE(sender.send(kGroup, kPort, Pattern(6, 1)));
  ASSERT_TRUE(WaitForDatagram(Fd(udp.m_sock)));
  char buffer[16];
  EXPECT_EQ(udp.Receive(buffer, 16), 6);
}

// The leave comes before the join: the other way round the join fails (already a member)
// and the leave then ends the membership.
TEST_F(Receiver, RenewedMembershipStillTakesTheGroup) {
  EXPECT_TRUE(udp.RenewMembership(kGroup));
  udp.SetTimeoutReceive(5);
  ASSERT_TRUE(sender.send(kGroup, kPort, Pattern(5, 1)));
  char buffer[16];
  EXPECT_EQ(udp.Receive(buffer, 16), 5);
}

// --- one sender chosen ----------------------------------------------------------------

TEST(SourceFilter, OnlyAnAddressChoosesASender) {
  ofxUDPManager udp;
  EXPECT_FALSE(udp.SetSourceFilter("127.0.0"));
  EXPECT_FALSE(udp.m_bSourceSet);
  EXPECT_TRUE(udp.SetSourceFilter("127.0.0.1"));
  EXPECT_TRUE(udp.m_bSourceSet);
  EXPECT_FALSE(udp.SetSourceFilter("localhost"));
  EXPECT_FALSE(udp.m_bSourceSet);
  EXPECT_TRUE(udp.SetSourceFilter("127.0.0.1"));
  EXPECT_TRUE(udp.SetSourceFilter(""));
  EXPECT_FALSE(udp.m_bSourceSet);
}

// A receiver that wants the datagrams of 127.0.0.1 only, beside a member of the group for
// every sender, which tells when the system has delivered what was sent.
class OneSender : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(udp.Create());
    ASSERT_TRUE(udp.SetSourceFilter("127.0.0.1"));
    ASSERT_TRUE(udp.BindMcast(kGroup, kPort));
    ASSERT_TRUE(server.ok() && witness.ok()) << server.error() << witness.error();
  }
  ofxUDPManager udp;
  const cltest::UdpPeer server{cltest::SenderOn("127.0.0.1")};
  const cltest::UdpPeer witness{cltest::MemberOf(kGroup, kPort)};
};

// Wherever the system has no membership for one sender, the join is for every sender.
TEST_F(OneSender, TakesTheChosenSendersDatagrams) {
  ASSERT_TRUE(server.send(kGroup, kPort, Pattern(5, 1)));
  udp.SetTimeoutReceive(5);
  char buffer[16];
  EXPECT_EQ(udp.Receive(buffer, 16), 5);
  EXPECT_EQ(RemoteAddr(udp), "127.0.0.1");
  EXPECT_TRUE(udp.RenewMembership(kGroup));
  ASSERT_TRUE(server.send(kGroup, kPort, Pattern(6, 1)));
  EXPECT_EQ(udp.Receive(buffer, 16), 6);
}

#ifdef __linux__
// Linux has the membership for one sender: another sender's datagrams to the group never
// reach the socket, before and after the membership is renewed.
TEST_F(OneSender, NeverGetsAnotherSendersDatagrams) {
  const cltest::UdpPeer stranger(cltest::SenderOn("127.0.0.2"));
  ASSERT_TRUE(stranger.ok()) << stranger.error();
  EXPECT_TRUE(udp.SourceJoined());
  for (int round = 0; round < 2; ++round) {
    if (round == 1) {
      EXPECT_TRUE(udp.RenewMembership(kGroup));
    }
    ASSERT_TRUE(stranger.send(kGroup, kPort, Pattern(4, 0x50)));
    ASSERT_TRUE(server.send(kGroup, kPort, Pattern(5, 1)));
    // One delivery hands a datagram to every member at once.
    ASSERT_TRUE(witness.take(2)) << "round " << round;
    udp.SetTimeoutReceive(5);
    char buffer[16];
    EXPECT_EQ(udp.Receive(buffer, 16), 5) << "round " << round;
    EXPECT_EQ(RemoteAddr(udp), "127.0.0.1");
    udp.SetTimeoutReceive(0);
    EXPECT_EQ(udp.Receive(buffer, 16), -2) << "round " << round;
    EXPECT_TRUE(udp.SourceJoined());
  }
}
#endif

TEST_F(Receiver, NegativeLengthFailsWithoutTouchingTheBuffer) {
  char buffer[16];
  std::memset(buffer, 0x5C, sizeof(buffer));
  EXPECT_EQ(udp.Receive(buffer, -1), -1);
  for (char b : buffer) EXPECT_EQ(b, 0x5C);
}

#ifndef _WIN32
// A Winsock fd_set is a list of handles, so no handle lies beyond it.
TEST_F(Receiver, WaitsOnADescriptorBeyondTheSelectSet) {
  rlimit files{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
  const int high = FD_SETSIZE + 10;
  if (files.rlim_cur <= static_cast<rlim_t>(high)) {
    files.rlim_cur = high + 1;
    if (files.rlim_max < files.rlim_cur) files.rlim_max = files.rlim_cur;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &files), 0);
  }
  ASSERT_EQ(dup2(Fd(udp.m_sock), high), high);
  close(Fd(udp.m_sock));
  udp.m_sock = static_cast<clnet::SocketHandle>(high);

  char buffer[16];
  EXPECT_EQ(udp.Receive(buffer, 16), -2);
  ASSERT_TRUE(sender.send(kGroup, kPort, Pattern(9, 1)));
  ASSERT_TRUE(WaitForDatagram(Fd(udp.m_sock)));
  EXPECT_EQ(udp.Receive(buffer, 16), 9);
}
#endif

// --- several sockets on one host -----------------------------------------------------

TEST(OneHost, SenderAndReceiverShareThePortAndLoopBack) {
  ofxUDPManager receiver, sender;
  ASSERT_TRUE(receiver.Create());
  ASSERT_TRUE(sender.Create());
  ASSERT_TRUE(receiver.BindMcast(kGroup, kPort));
  ASSERT_TRUE(sender.ConnectMcast(kGroup, kPort));
  receiver.SetTimeoutReceive(5);

  for (unsigned char i = 0; i < 3; ++i) {
    const Bytes record = Pattern(16, i * 16);
    ASSERT_EQ(sender.Send(reinterpret_cast<const char*>(record.data()), 16), 16);
    char buffer[16];
    ASSERT_EQ(receiver.Receive(buffer, 16), 16);
    EXPECT_EQ(0, std::memcmp(buffer, record.data(), 16));
  }
}

TEST(OneHost, TwoReceiversBothGetEveryDatagram) {
  ofxUDPManager first, second;
  for (ofxUDPManager* r : {&first, &second}) {
    ASSERT_TRUE(r->Create());
    ASSERT_TRUE(r->BindMcast(kGroup, kPort));
    r->SetTimeoutReceive(5);
  }
  const cltest::UdpPeer sender{cltest::SenderOn()};
  for (unsigned char i = 1; i <= 3; ++i) ASSERT_TRUE(sender.send(kGroup, kPort, Bytes(4, i)));
  for (ofxUDPManager* r : {&first, &second}) {
    for (unsigned char i = 1; i <= 3; ++i) {
      char buffer[16];
      ASSERT_EQ(r->Receive(buffer, 16), 4);
      EXPECT_EQ(buffer[0], i);
    }
  }
}

// --- failures of the opening steps ---------------------------------------------------

class NotAGroup : public testing::TestWithParam<const char*> {};

TEST_P(NotAGroup, BindsFailsTheJoinSilentlyAndStaysBound) {
  std::string text = GetParam();
  ofxUDPManager udp;
  ASSERT_TRUE(udp.Create());
  bool first = true, second = true;
  EXPECT_EQ(StdoutOf([&] { first = udp.BindMcast(text.data(), kPort); }), "");
  EXPECT_FALSE(first);
  EXPECT_EQ(StdoutOf([&] { second = udp.BindMcast(kGroup, kPort); }), "can't bind to port \n");
  EXPECT_FALSE(second);
}

TEST_P(NotAGroup, TheFailedJoinLeavesItsReason) {
  std::string text = GetParam();
  ofxUDPManager udp;
  ASSERT_TRUE(udp.Create());
  // Another failure first, so that the text read after the join is the join's own.
  ASSERT_FALSE(clnet::BindSocket(clnet::kInvalidSocket, clnet::Endpoint{}));
  ASSERT_EQ(std::string(clnet::LastFailure()).rfind("bind port: ", 0), 0u) << clnet::LastFailure();
  bool joined = true;
  StdoutOf([&] { joined = udp.BindMcast(text.data(), kPort); });
  EXPECT_FALSE(joined);
  EXPECT_EQ(std::string(clnet::LastFailure()).rfind("join group: ", 0), 0u) << clnet::LastFailure();
}

INSTANTIATE_TEST_SUITE_P(Texts, NotAGroup,
                         testing::Values("127.0.0.1", "0.0.0.0", "198.51.100.7", "localhost",
                                         "not an address"));

TEST(ConnectMcast, UnresolvedTextFailsSilentlyWithNoDestination) {
  ofxUDPManager udp;
  ASSERT_TRUE(udp.Create());
  std::memset(static_cast<void*>(&udp.m_remoteAddr), 0xEE, sizeof(udp.m_remoteAddr));
  char name[] = "no-such-host.invalid";
  bool ok = true;
  EXPECT_EQ(StdoutOf([&] { ok = udp.ConnectMcast(name, kPort); }), "");
  EXPECT_FALSE(ok);
  const clnet::Endpoint zero{};
  EXPECT_EQ(0, std::memcmp(&udp.m_remoteAddr, &zero, sizeof(zero)));
  // The port stays bound: a retry fails at the bind step, still silently.
  EXPECT_EQ(StdoutOf([&] { ok = udp.ConnectMcast(kGroup, kPort); }), "");
  EXPECT_FALSE(ok);
}

TEST(ConnectMcast, SetsDestinationAndTimeToLiveOne) {
  ofxUDPManager udp;
  ASSERT_TRUE(udp.Create());
  ASSERT_TRUE(udp.ConnectMcast(kGroup, kPort));
  EXPECT_EQ(udp.GetTTL(), 1);
  const clnet::Ipv4Address group{{239, 12, 34, 56}};  // kGroup
  EXPECT_EQ(udp.m_remoteAddr.port, kPort);
  EXPECT_EQ(udp.m_remoteAddr.address, group);
  EXPECT_EQ(udp.m_localAddr.port, kPort);
  EXPECT_EQ(udp.m_localAddr.address, clnet::Ipv4Address::Any());
}

// --- life cycle ----------------------------------------------------------------------

TEST(Lifecycle, NewObjectHasNoSocketAndNoLimits) {
  ofxUDPManager udp;
  EXPECT_TRUE(ofxUDPManager::m_bWinsockInit);
  EXPECT_EQ(udp.m_sock, clnet::kInvalidSocket);
  EXPECT_EQ(udp.GetTimeoutReceive(), 65535);
  EXPECT_EQ(udp.GetTimeoutSend(), 65535);
  EXPECT_FALSE(udp.m_bNonBlockMode);
  EXPECT_FALSE(udp.m_bRemoteAddrKnown);
}

TEST(Lifecycle, WithoutSocketTransfersFail) {
  ofxUDPManager udp;
  char buffer[16] = {};
  int sent = 0, sentAll = 0, got = 0;
  EXPECT_EQ(StdoutOf([&] {
              sent = udp.Send(buffer, 16);
              sentAll = udp.SendAll(buffer, 16);
            }),
            "");
  EXPECT_EQ(sent, -1);
  EXPECT_EQ(sentAll, -1);
  EXPECT_EQ(StdoutOf([&] { got = udp.Receive(buffer, 16); }), "INVALID_SOCKET");
  EXPECT_EQ(got, -1);
}

// A limit of 0 takes a road of its own through Receive; without a socket every limit ends
// in the message and -1, and the buffer is left alone.
TEST(Lifecycle, WithoutSocketReceiveFailsWhateverTheLimit) {
  for (int limit : {65535, 0, 3}) {
    SCOPED_TRACE(limit);
    ofxUDPManager udp;
    udp.SetTimeoutReceive(limit);
    char buffer[16];
    std::memset(buffer, 0x5C, sizeof(buffer));
    int got = 0;
    EXPECT_EQ(StdoutOf([&] { got = udp.Receive(buffer, 16); }), "INVALID_SOCKET");
    EXPECT_EQ(got, -1);
    for (char b : buffer) EXPECT_EQ(b, 0x5C);
  }
}

TEST(Lifecycle, WithoutSocketOpeningFails) {
  ofxUDPManager udp;
  bool bound = true, connected = true;
  EXPECT_EQ(StdoutOf([&] { bound = udp.BindMcast(kGroup, kPort); }), "can't bind to port \n");
  EXPECT_FALSE(bound);
  EXPECT_EQ(StdoutOf([&] { connected = udp.ConnectMcast(kGroup, kPort); }), "");
  EXPECT_FALSE(connected);
  EXPECT_FALSE(udp.Connect(kGroup, kPort));
}

TEST(Lifecycle, CreateTwiceKeepsTheFirstSocket) {
  ofxUDPManager udp;
  ASSERT_TRUE(udp.Create());
  const Native first = Fd(udp.m_sock);
  EXPECT_FALSE(udp.Create());
  EXPECT_EQ(Fd(udp.m_sock), first);
  EXPECT_TRUE(IsOpen(first));
}

TEST(Lifecycle, CloseTwiceThenCreateAgain) {
  ofxUDPManager udp;
  ASSERT_TRUE(udp.Create());
  const Native fd = Fd(udp.m_sock);
  EXPECT_TRUE(udp.Close());
  EXPECT_FALSE(IsOpen(fd));
  EXPECT_FALSE(udp.Close());
  // A fresh socket can bind again where the closed one was bound.
  ASSERT_TRUE(udp.Create());
  EXPECT_TRUE(udp.BindMcast(kGroup, kPort));
}

TEST(Lifecycle, DestructorClosesTheSocket) {
  Native fd = Fd(clnet::kInvalidSocket);
  {
    ofxUDPManager udp;
    ASSERT_TRUE(udp.Create());
    fd = Fd(udp.m_sock);
  }
  EXPECT_FALSE(IsOpen(fd));
}

// --- options -------------------------------------------------------------------------

int IntOption(Native fd, int level, int name) {
  int value = -12345;
  OptionLength length = sizeof(value);
  getsockopt(fd, level, name, reinterpret_cast<char*>(&value), &length);
  return value;
}

TEST(Options, WithoutSocket) {
  ofxUDPManager udp;
  char text[16];
  EXPECT_FALSE(udp.GetRemoteAddr(text));
  EXPECT_EQ(udp.GetMaxMsgSize(), 0);
  EXPECT_EQ(udp.GetReceiveBufferSize(), 0);
  EXPECT_EQ(udp.GetSendBufferSize(), 0);
  EXPECT_FALSE(udp.SetReceiveBufferSize(65536));
  EXPECT_FALSE(udp.SetSendBufferSize(65536));
  EXPECT_FALSE(udp.SetReuseAddress(true));
  EXPECT_FALSE(udp.SetEnableBroadcast(true));
  EXPECT_FALSE(udp.SetNonBlocking(true));
  EXPECT_TRUE(udp.m_bNonBlockMode);
  EXPECT_EQ(udp.GetTTL(), 0);
  EXPECT_FALSE(udp.SetTTL(1));
}

TEST(Options, AddressReuseIsOnAfterCreateAndCanBeSwitched) {
  ofxUDPManager udp;
  ASSERT_TRUE(udp.Create());
  EXPECT_EQ(IntOption(Fd(udp.m_sock), SOL_SOCKET, SO_REUSEADDR), 1);
  EXPECT_TRUE(udp.SetReuseAddress(false));
  EXPECT_EQ(IntOption(Fd(udp.m_sock), SOL_SOCKET, SO_REUSEADDR), 0);
}

TEST(Options, SettersReachTheSocket) {
  ofxUDPManager udp;
  ASSERT_TRUE(udp.Create());
  EXPECT_TRUE(udp.SetTTL(7));
  EXPECT_EQ(udp.GetTTL(), 7);
  EXPECT_EQ(IntOption(Fd(udp.m_sock), IPPROTO_IP, IP_MULTICAST_TTL), 7);
  EXPECT_FALSE(udp.SetTTL(300));  // beyond what an IP header holds

  EXPECT_TRUE(udp.SetEnableBroadcast(true));
  EXPECT_EQ(IntOption(Fd(udp.m_sock), SOL_SOCKET, SO_BROADCAST), 1);
  EXPECT_TRUE(udp.SetEnableBroadcast(false));
  EXPECT_EQ(IntOption(Fd(udp.m_sock), SOL_SOCKET, SO_BROADCAST), 0);

  // Linux doubles the size asked for, to leave room for its bookkeeping.
  EXPECT_TRUE(udp.SetReceiveBufferSize(40000));
  EXPECT_GE(udp.GetReceiveBufferSize(), 40000);
  EXPECT_EQ(udp.GetReceiveBufferSize(), IntOption(Fd(udp.m_sock), SOL_SOCKET, SO_RCVBUF));
  EXPECT_TRUE(udp.SetSendBufferSize(40000));
  EXPECT_GE(udp.GetSendBufferSize(), 40000);
  EXPECT_EQ(udp.GetSendBufferSize(), IntOption(Fd(udp.m_sock), SOL_SOCKET, SO_SNDBUF));

  EXPECT_EQ(udp.GetMaxMsgSize(), 65507);
}

TEST(Options, TimeLimitsAreStoredAsGiven) {
  ofxUDPManager udp;
  for (int limit : {0, 1, -5, 65535, 70000}) {
    udp.SetTimeoutReceive(limit);
    udp.SetTimeoutSend(limit);
    EXPECT_EQ(udp.GetTimeoutReceive(), limit);
    EXPECT_EQ(udp.GetTimeoutSend(), limit);
  }
}

TEST(Options, NonBlockingReceiveWithoutLimitFailsInsteadOfWaiting) {
  ofxUDPManager udp;
  ASSERT_TRUE(udp.Create());
  ASSERT_TRUE(udp.BindMcast(kGroup, kPort));
  ASSERT_TRUE(udp.SetNonBlocking(true));
  EXPECT_TRUE(udp.m_bNonBlockMode);
#ifndef _WIN32  // Winsock cannot tell a socket's mode
  EXPECT_TRUE(fcntl(Fd(udp.m_sock), F_GETFL) & O_NONBLOCK);
#endif
  char buffer[16];
  EXPECT_EQ(udp.Receive(buffer, 16), -1);
  ASSERT_TRUE(udp.SetNonBlocking(false));
#ifndef _WIN32
  EXPECT_FALSE(fcntl(Fd(udp.m_sock), F_GETFL) & O_NONBLOCK);
#endif
}

// A receive that fails after a datagram was taken: the buffer is all zeros, the sender is
// no longer known, and the address it came from stays the destination of sends.
TEST_F(Receiver, FailedReceiveClearsTheBufferAndKeepsTheLastAddress) {
  char buffer[16];
  ASSERT_TRUE(sender.send(kGroup, kPort, Pattern(3, 1)));
  ASSERT_TRUE(WaitForDatagram(Fd(udp.m_sock)));
  ASSERT_EQ(udp.Receive(buffer, 16), 3);
  const clnet::Endpoint last = udp.m_remoteAddr;
  ASSERT_EQ(RemoteAddr(udp), "127.0.0.1");

  udp.SetTimeoutReceive(65535);
  ASSERT_TRUE(udp.SetNonBlocking(true));
  std::memset(buffer, 0x5C, sizeof(buffer));
  EXPECT_EQ(udp.Receive(buffer, 16), -1);
  for (char b : buffer) EXPECT_EQ(b, 0);
  EXPECT_EQ(RemoteAddr(udp), "(none)");
  EXPECT_EQ(udp.m_remoteAddr, last);
  EXPECT_FALSE(udp.ReceiveWasTooLong());
}

// A poll answers "nothing waiting" whatever mode the socket is in, and leaves the buffer
// and the sender alone; the next datagram is still taken whole.
TEST_F(Receiver, PollOnANonBlockingSocketStillTimesOut) {
  ASSERT_TRUE(udp.SetNonBlocking(true));
  char buffer[16];
  std::memset(buffer, 0x5C, sizeof(buffer));
  EXPECT_EQ(udp.Receive(buffer, 16), -2);
  for (char b : buffer) EXPECT_EQ(b, 0x5C);
  EXPECT_EQ(RemoteAddr(udp), "(none)");

  ASSERT_TRUE(sender.send(kGroup, kPort, Pattern(12, 1)));
  ASSERT_TRUE(WaitForDatagram(Fd(udp.m_sock)));
  EXPECT_EQ(udp.Receive(buffer, 16), 12);
  EXPECT_EQ(RemoteAddr(udp), "127.0.0.1");
}

TEST(Options, SendWithLimitGoesOutWhenWritable) {
  ofxUDPManager sender, receiver;
  ASSERT_TRUE(receiver.Create());
  ASSERT_TRUE(receiver.BindMcast(kGroup, kPort));
  receiver.SetTimeoutReceive(5);
  ASSERT_TRUE(sender.Create());
  ASSERT_TRUE(sender.ConnectMcast(kGroup, kPort));
  char record[16] = {1, 2, 3};
  for (int limit : {0, 2}) {
    sender.SetTimeoutSend(limit);
    EXPECT_EQ(sender.Send(record, 16), 16);
    EXPECT_EQ(sender.SendAll(record, 12), 12);
  }
  char buffer[16];
  for (int expected : {16, 12, 16, 12}) EXPECT_EQ(receiver.Receive(buffer, 16), expected);
}

#ifndef _WIN32
// A link of 1 kbit/s (Linux's tc, in this case's own namespace) keeps what was sent in the
// interface queue, charged to the sender's small send buffer, until that buffer is full.
TEST(Options, SendWithLimitZeroOnAFullQueueAnswersAtOnce) {
  ASSERT_EQ(cltest::Run({"tc", "qdisc", "add", "dev", "lo", "root", "tbf", "rate", "1kbit", "burst", "1600", "limit",
                         "1000000"}),
            0);
  ofxUDPManager sender;
  ASSERT_TRUE(sender.Create());
  ASSERT_TRUE(sender.ConnectMcast(kGroup, kPort));
  ASSERT_TRUE(sender.SetSendBufferSize(4096));
  // A send that waited for room would wait for the queue to drain, many seconds at this
  // rate: the system's own limit ends such a wait after 2 s with a failure (-1).
  const timeval systemLimit{2, 0};
  ASSERT_EQ(setsockopt(Fd(sender.m_sock), SOL_SOCKET, SO_SNDTIMEO, &systemLimit, sizeof(systemLimit)), 0);
  sender.SetTimeoutSend(0);
  char datagram[1000] = {};
  int result = 0, sent = 0;
  while (sent < 100 && (result = sender.Send(datagram, sizeof(datagram))) == 1000) ++sent;
  EXPECT_GT(sent, 0);  // the queue took some before it was full
  EXPECT_EQ(result, -2);
  // A limit of 1 s waits for room that long before it answers -2 (a lower bound only).
  sender.SetTimeoutSend(1);
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(sender.Send(datagram, sizeof(datagram)), -2);
  EXPECT_GE(std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count(), 0.9);
}
#endif

// --- two hosts on a bridge -----------------------------------------------------------
// Linux only: the hosts are network namespaces of this process. Under Wine the mixed-network
// tests of the whole program take their place.
#ifndef _WIN32

TEST(TwoHosts, GroupDatagramCrossesTheBridgeWithTtlOne) {
  cltest::TestNetwork net(2);
  ASSERT_TRUE(net.ok()) << net.error();
  ofxUDPManager sender, receiver;
  net.onHost(0, [&] { sender.Create(); });
  net.onHost(1, [&] { receiver.Create(); });
  ASSERT_NE(sender.m_sock, clnet::kInvalidSocket);
  ASSERT_NE(receiver.m_sock, clnet::kInvalidSocket);
  ASSERT_TRUE(receiver.BindMcast(kGroup, kPort));
  // A plain member of the group on host 1 that reads the TTL.
  cltest::UdpPeerOptions reading = cltest::MemberOf(kGroup, kPort);
  reading.readTtl = true;
  const cltest::UdpPeer watcher(net, 1, reading);
  ASSERT_TRUE(watcher.ok()) << watcher.error();

  ASSERT_TRUE(sender.ConnectMcast(kGroup, kPort));
  char record[16] = {1, 0, 0, 0, 2, 0, 0, 0, 3};
  ASSERT_EQ(sender.Send(record, 16), 16);

  receiver.SetTimeoutReceive(5);
  char buffer[16];
  EXPECT_EQ(receiver.Receive(buffer, 16), 16);
  EXPECT_EQ(0, std::memcmp(buffer, record, 16));
  EXPECT_EQ(RemoteAddr(receiver), net.address(0));
  Bytes seen;
  int ttl = -1;
  EXPECT_TRUE(watcher.receive(&seen, 5000, nullptr, &ttl));
  EXPECT_EQ(ttl, 1);
}
#endif

// --- a link slower than the datagrams ------------------------------------------------
// Linux only: the link is paced with Linux's tc.
#ifndef _WIN32

// Loopback paced to 1 kbit/s, queueing at most `limit` bytes; removed again with the object.
class SlowLoopback {
 public:
  explicit SlowLoopback(const char* limit)
      : ok_(cltest::Run({"tc", "qdisc", "add", "dev", "lo", "root", "tbf", "rate", "1kbit", "burst", "1600",
                         "limit", limit}) == 0) {}
  ~SlowLoopback() {
    if (ok_) cltest::Run({"tc", "qdisc", "del", "dev", "lo", "root"});
  }
  bool ok() const { return ok_; }

 private:
  bool ok_;
};

// Sends `count` records without waiting; how many the system took.
int RecordsTaken(ofxUDPManager& sender, int count) {
  sender.SetTimeoutSend(0);
  const char record[16] = {1, 0, 0, 0, 2, 0, 0, 0, 3};
  int taken = 0;
  for (int i = 0; i < count; ++i) {
    const int sent = sender.Send(record, 16);
    EXPECT_TRUE(sent == 16 || sent == -2) << "send " << i << " gave " << sent;
    if (sent == 16) ++taken;
  }
  return taken;
}

struct SlowLinkCase {
  const char* name;
  const char* limit;   // bytes the interface's queue holds: 1600 drops, 1000000 never does
  bool keepShort;      // KeepSendQueueShort on the sender
  bool allTaken;       // every send returns 16
};
void PrintTo(const SlowLinkCase& c, std::ostream* os) { *os << c.name; }

class SlowLink : public testing::TestWithParam<SlowLinkCase> {};

// 200 records at once: the first ~30 leave within the link's burst, the rest wait in the
// queues. What a sender that keeps its queue short cannot get out soon is refused (-2),
// whether its own buffer is full or the interface dropped it; otherwise the interface's
// drops go unnoticed and a long buffer takes everything.
TEST_P(SlowLink, ASenderThatKeepsItsQueueShortIsRefusedWhatCannotGoOutSoon) {
  const SlowLoopback link(GetParam().limit);
  ASSERT_TRUE(link.ok());
  ofxUDPManager sender;
  ASSERT_TRUE(sender.Create());
  ASSERT_TRUE(sender.ConnectMcast(kGroup, kPort));
  if (GetParam().keepShort) {
    ASSERT_TRUE(sender.KeepSendQueueShort());
  }
  const int taken = RecordsTaken(sender, 200);
  if (GetParam().allTaken) {
    EXPECT_EQ(taken, 200);
  } else {
    // The burst, plus the few records the shortest send buffer holds (6 of 832 bytes each
    // in 4608 on Linux 6).
    EXPECT_LT(taken, 60);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Queues, SlowLink,
    testing::Values(SlowLinkCase{"InterfaceDropsUnnoticed", "1600", false, true},
                    SlowLinkCase{"InterfaceDropsRefused", "1600", true, false},
                    SlowLinkCase{"LongBufferTakesAll", "1000000", false, true},
                    SlowLinkCase{"ShortBufferRefuses", "1000000", true, false}),
    [](const testing::TestParamInfo<SlowLinkCase>& info) { return std::string(info.param.name); });

// Local errors alone: a datagram the interface drops fails its send, which without waiting
// is a full queue, whatever room the socket's own buffer has.
TEST(SlowLinkLocalErrors, ADatagramTheInterfaceDropsFailsAsAFullQueue) {
  const SlowLoopback link("1600");
  ASSERT_TRUE(link.ok());
  ofxUDPManager sender;
  ASSERT_TRUE(sender.Create());
  ASSERT_TRUE(sender.ConnectMcast(kGroup, kPort));
  ASSERT_TRUE(clnet::AskForLocalErrors(sender.m_sock));
  EXPECT_LT(RecordsTaken(sender, 200), 60);
  EXPECT_GT(sender.GetSendBufferSize(), 100000) << "the buffer was not shortened";
}

TEST(SlowLinkLocalErrors, KeepSendQueueShortWithoutASocketFails) {
  ofxUDPManager none;
  EXPECT_FALSE(none.KeepSendQueueShort());
}
#endif

}  // namespace
