// The platform layer on its own: the address types, and the calls that the monitor and the
// tests' UDP peers make without ofxUDPManager. Runs in a private network namespace
// (loopback with multicast on and 224.0.0.0/4 routed to it).
#include "socket_platform.h"

#include <gtest/gtest.h>

#include <vector>

#include <utility>

#include <cstring>
#include <string>

namespace {

using clnet::Endpoint;
using clnet::Ipv4Address;
using clnet::Readiness;
using clnet::SocketHandle;

// The layer's contract: the socket library is started once before the first socket
// (Winsock's start-up; nothing on BSD sockets).
const testing::Environment* const kSocketLibrary = testing::AddGlobalTestEnvironment([] {
  // googletest runs this SetUp before the first test, so sockets opened by fixture members and
  // test bodies find the library already started.
  struct Start : testing::Environment {
    void SetUp() override { clnet::StartSocketLibrary(); }
  };
  // googletest takes ownership of the environment and deletes it, so nothing here may free it.
  return new Start;
}());

const Ipv4Address kGroup{{239, 12, 34, 57}};
constexpr uint16_t kPort = 12001;

// Each row sends one text through both parsers. A strict row must also be in the exact form the
// formatter writes, because it is compared with its own text afterwards.
struct TextCase {
  const char* text;
  bool strict;        // ParseIPv4 accepts it
  uint32_t lenient;   // what ParseDottedDecimal gives, host order
};

class AddressText : public testing::TestWithParam<TextCase> {};

TEST_P(AddressText, ParsesStrictlyOrLenientlyAndFormatsBack) {
  Ipv4Address strict = Ipv4Address::Loopback();
  EXPECT_EQ(clnet::ParseIPv4(GetParam().text, &strict), GetParam().strict);
  EXPECT_EQ(clnet::ParseDottedDecimal(GetParam().text).HostOrder(), GetParam().lenient);
  // The classic reader tells the plain form, the strict one's, from the others.
  Ipv4Address classic;
  bool plain = !GetParam().strict;
  if (clnet::ParseIPv4Classic(GetParam().text, &classic, &plain)) EXPECT_EQ(plain, GetParam().strict);
  if (!GetParam().strict) {
    EXPECT_EQ(strict, Ipv4Address::Loopback());  // untouched
    return;
  }
  char text[clnet::kAddressTextSize];
  clnet::FormatDottedDecimal(strict, text);
  EXPECT_STREQ(text, GetParam().text);
}

// In the lenient form the last part fills all the bytes left over. In "239.65536" it has 24 bits,
// so 65536 (0x010000) gives 0xEF010000, while 16777216 is 2^24 and no longer fits. A leading zero
// means octal: "076" is 62 (0x3E), and "08" fails because 8 is no octal digit.
INSTANTIATE_TEST_SUITE_P(
    Texts, AddressText,
    testing::Values(TextCase{"239.12.34.57", true, 0xEF0C2239u},
                    TextCase{"0.0.0.0", true, 0u},
                    // The lenient form cannot tell the broadcast address from no address.
                    TextCase{"255.255.255.255", true, 0xFFFFFFFFu},
                    TextCase{"127.1", false, 0x7F000001u},
                    TextCase{"256.1.1.1", false, 0xFFFFFFFFu},
                    TextCase{"localhost", false, 0xFFFFFFFFu},
                    TextCase{"", false, 0xFFFFFFFFu},
                    // The classic grammar: shortened, octal and hexadecimal parts.
                    TextCase{"239.1", false, 0xEF000001u},
                    TextCase{"239.000.000.001", false, 0xEF000001u},
                    TextCase{"239.255.076.067", false, 0xEFFF3E37u},
                    TextCase{"4009754625", false, 0xEF000001u},
                    TextCase{"0xEF.0.0.1", false, 0xEF000001u},
                    TextCase{"0XeF.0x0.0.01", false, 0xEF000001u},
                    TextCase{"239.65536", false, 0xEF010000u},
                    // Nothing may follow, and every part must fit what it fills.
                    TextCase{"239.0.0.1 junk", false, 0xFFFFFFFFu},
                    TextCase{"239.0.0.1 ", false, 0xFFFFFFFFu},
                    TextCase{" 239.0.0.1", false, 0xFFFFFFFFu},
                    TextCase{"239.0.0.1.", false, 0xFFFFFFFFu},
                    TextCase{"239..0.1", false, 0xFFFFFFFFu},
                    TextCase{"1.2.3.4.5", false, 0xFFFFFFFFu},
                    TextCase{"239.0.0.256", false, 0xFFFFFFFFu},
                    TextCase{"239.0.65536", false, 0xFFFFFFFFu},
                    TextCase{"239.16777216", false, 0xFFFFFFFFu},
                    TextCase{"4294967296", false, 0xFFFFFFFFu},
                    TextCase{"239.0.0.08", false, 0xFFFFFFFFu},
                    TextCase{"0x.0.0.1", false, 0xFFFFFFFFu},
                    TextCase{"+239.0.0.1", false, 0xFFFFFFFFu}));

TEST(AddressText, TheLocalControlBlockIs224000To224000255) {
  for (const auto& [text, inBlock] : std::vector<std::pair<const char*, bool>>{
           {"224.0.0.0", true}, {"224.0.0.1", true}, {"224.0.0.255", true}, {"224.0.1.0", false},
           {"223.255.255.255", false}, {"239.255.76.67", false}, {"224.1.0.1", false}}) {
    Ipv4Address address;
    ASSERT_TRUE(clnet::ParseIPv4(text, &address)) << text;
    EXPECT_EQ(clnet::InLocalControlBlock(address), inBlock) << text;
  }
}

TEST(AddressText, ClassicParseLeavesTheAddressAloneOnFailure) {
  Ipv4Address address = Ipv4Address::Loopback();
  EXPECT_FALSE(clnet::ParseIPv4Classic("239.0.0.1 junk", &address));
  EXPECT_FALSE(clnet::ParseIPv4Classic(nullptr, &address));
  EXPECT_EQ(address, Ipv4Address::Loopback());
  EXPECT_TRUE(clnet::ParseIPv4Classic("255.255.255.255", &address));
  EXPECT_EQ(address, Ipv4Address::None());
}

TEST(Ipv4Address, KeepsNetworkOrderAndKnowsMulticast) {
  const Ipv4Address address = Ipv4Address::FromHostOrder(0xC0A80114u);
  EXPECT_EQ(address.octets[0], 192);
  EXPECT_EQ(address.octets[3], 20);
  EXPECT_EQ(address.HostOrder(), 0xC0A80114u);
  EXPECT_FALSE(address.IsMulticast());
  EXPECT_TRUE(Ipv4Address::FromHostOrder(0xE0000000u).IsMulticast());
  EXPECT_TRUE(Ipv4Address::FromHostOrder(0xEFFFFFFFu).IsMulticast());
  EXPECT_FALSE(Ipv4Address::FromHostOrder(0xF0000000u).IsMulticast());
  EXPECT_FALSE(Ipv4Address::FromHostOrder(0xDFFFFFFFu).IsMulticast());
}

// An open socket, closed at the end of the case.
class Socket {
 public:
  // A failed open doesn't throw here; the handle stays kInvalidSocket, which the destructor skips.
  Socket() : sock_(clnet::OpenUdpSocket()) {}
  ~Socket() {
    if (sock_ != clnet::kInvalidSocket) clnet::CloseSocket(sock_);
  }
  // A copy would close the same handle twice, and by then the number could belong to another
  // socket.
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  SocketHandle get() const { return sock_; }

 private:
  SocketHandle sock_;
};

TEST(Platform, LocalEndpointShowsThePortTheSystemPicked) {
  Socket sock;
  ASSERT_NE(sock.get(), clnet::kInvalidSocket);
  // Filled in beforehand so that the comparison with an empty Endpoint proves the call wrote the
  // result: an unbound socket is a success with no address and port 0.
  Endpoint local{Ipv4Address::Loopback(), 9};
  ASSERT_TRUE(clnet::LocalEndpoint(sock.get(), &local));
  EXPECT_EQ(local, Endpoint{});  // not bound yet
  // Port 0 asks the system for any free port.
  ASSERT_TRUE(clnet::BindSocket(sock.get(), Endpoint{Ipv4Address::Loopback(), 0}));
  ASSERT_TRUE(clnet::LocalEndpoint(sock.get(), &local));
  EXPECT_EQ(local.address, Ipv4Address::Loopback());
  EXPECT_NE(local.port, 0);
  Endpoint untouched{Ipv4Address::Loopback(), 9};
  EXPECT_FALSE(clnet::LocalEndpoint(clnet::kInvalidSocket, &untouched));
  EXPECT_EQ(untouched, (Endpoint{Ipv4Address::Loopback(), 9}));
}

// The address a datagram toward each destination would carry, through the chosen card.
// Native only: checked through a chosen card, which qemu-user does not pass on.
TEST(Platform, ConnectShowsTheAddressTheSystemSendsFromNativeOnly) {
  clnet::StartSocketLibrary();
  const Endpoint destinations[] = {{Ipv4Address::Loopback(), 9}, {kGroup, kPort}};
  for (const Endpoint& to : destinations) {
    Socket sock;
    ASSERT_TRUE(clnet::SetMulticastInterface(sock.get(), Ipv4Address::Loopback()));
    ASSERT_TRUE(clnet::ConnectSocket(sock.get(), to)) << clnet::LastFailure();
    Endpoint local;
    ASSERT_TRUE(clnet::LocalEndpoint(sock.get(), &local));
    EXPECT_EQ(local.address, Ipv4Address::Loopback()) << to.port;
    EXPECT_NE(local.port, 0);
  }
  Socket unrouted;
  EXPECT_FALSE(clnet::ConnectSocket(unrouted.get(), Endpoint{Ipv4Address::FromHostOrder(0x0A000001u), 9}));
  EXPECT_NE(std::string(clnet::LastFailure()).find("connect: "), std::string::npos);
}

TEST(Platform, HostNameIsCutToTheRoomGiven) {
  clnet::StartSocketLibrary();
  char name[256] = "";
  ASSERT_TRUE(clnet::HostName(name, sizeof name));
  // With two or more characters in the name, the two-byte call below really has to cut it.
  ASSERT_GT(std::strlen(name), 1u);
  char two[2] = {'x', 'x'};
  ASSERT_TRUE(clnet::HostName(two, sizeof two));
  EXPECT_EQ(two[0], name[0]);
  EXPECT_EQ(two[1], '\0');
  // A size of 0 leaves no room even for the terminator, so the call must fail and write nothing.
  char untouched[1] = {'x'};
  EXPECT_FALSE(clnet::HostName(untouched, 0));
  EXPECT_EQ(untouched[0], 'x');
}

TEST(Platform, ReceiveGivesTheSendersAddressAndPort) {
  Socket receiver, sender;
  ASSERT_TRUE(clnet::BindSocket(receiver.get(), Endpoint{Ipv4Address::Loopback(), 0}));
  ASSERT_TRUE(clnet::BindSocket(sender.get(), Endpoint{Ipv4Address::Loopback(), 0}));
  Endpoint to, from;
  ASSERT_TRUE(clnet::LocalEndpoint(receiver.get(), &to));
  ASSERT_TRUE(clnet::LocalEndpoint(sender.get(), &from));

  // A timeout of 0 only looks at the queue and returns at once.
  EXPECT_EQ(clnet::WaitReadableMs(receiver.get(), 0), Readiness::kTimedOut);
  ASSERT_EQ(clnet::SendTo(sender.get(), "abc", 3, to), 3);
  ASSERT_EQ(clnet::WaitReadableMs(receiver.get(), 5000), Readiness::kReady);
  char buffer[8] = {};
  Endpoint got;
  ASSERT_EQ(clnet::ReceiveFrom(receiver.get(), buffer, sizeof buffer, &got, true), 3);
  EXPECT_EQ(std::string(buffer, 3), "abc");
  EXPECT_EQ(got, from);
  // The only datagram has been taken. With true as the last argument, the empty queue is reported
  // instead of waited on; the sender's endpoint may be null.
  EXPECT_EQ(clnet::ReceiveFrom(receiver.get(), buffer, sizeof buffer, nullptr, true),
            clnet::kNothingWaiting);
  // A negative timeout is refused, not taken as an endless wait as poll would.
  EXPECT_EQ(clnet::WaitReadableMs(receiver.get(), -1), Readiness::kFailed);
  EXPECT_EQ(clnet::WaitReadableMs(clnet::kInvalidSocket, 0), Readiness::kFailed);
}

// A socket closed under the wait is a failure, not a quiet socket: the system says the
// handle is no longer one (an invalid descriptor to poll and select, not a socket to Winsock).
TEST(Platform, WaitOnAClosedSocketFails) {
  // A bare handle, because the Socket class would close it a second time.
  const SocketHandle sock = clnet::OpenUdpSocket();
  ASSERT_NE(sock, clnet::kInvalidSocket);
  ASSERT_TRUE(clnet::CloseSocket(sock));
  // No socket may be opened between the close and these waits: the system could hand out the same
  // number again, and the handle would be valid.
  EXPECT_EQ(clnet::WaitReadableMs(sock, 0), Readiness::kFailed);
  EXPECT_EQ(clnet::WaitReadable(sock, 0), Readiness::kFailed);
  EXPECT_EQ(clnet::WaitWritable(sock, 0), Readiness::kFailed);
}

// A member of the group on loopback, and a sender to it from 127.0.0.1.
class Group : public testing::Test {
 protected:
  void SetUp() override {
    // Address reuse has to be set before the bind to have an effect on it.
    ASSERT_TRUE(clnet::SetReuseAddress(member_.get(), true));
    ASSERT_TRUE(clnet::BindSocket(member_.get(), Endpoint{Ipv4Address::Any(), kPort}));
    ASSERT_TRUE(clnet::BindSocket(sender_.get(), Endpoint{Ipv4Address::Loopback(), 0}));
  }
  // Sends one byte to the group and tells whether the member became readable within 300 ms. A
  // failed send also gives false.
  bool SendAndArrives() {
    if (clnet::SendTo(sender_.get(), "x", 1, Endpoint{kGroup, kPort}) != 1) return false;
    char buffer[4];
    const bool arrived = clnet::WaitReadableMs(member_.get(), 300) == Readiness::kReady;
    // Empties the queue until a negative result, so that a datagram left from this call can't pass
    // for an arrival in the next.
    while (clnet::ReceiveFrom(member_.get(), buffer, sizeof buffer, nullptr, true) >= 0) {
    }
    return arrived;
  }
  Socket member_, sender_;
};

TEST_F(Group, JoinAndLeaveDecideWhatArrives) {
  EXPECT_FALSE(clnet::LeaveGroup(member_.get(), kGroup, Ipv4Address::Any()));  // no member
  ASSERT_TRUE(clnet::JoinGroup(member_.get(), kGroup, Ipv4Address::Any()));
  EXPECT_FALSE(clnet::JoinGroup(member_.get(), kGroup, Ipv4Address::Any()));  // already
  EXPECT_TRUE(SendAndArrives());
  ASSERT_TRUE(clnet::LeaveGroup(member_.get(), kGroup, Ipv4Address::Any()));
  // This quiet result takes the full 300 ms. The arrival before the leave shows that the same
  // sender and route work.
  EXPECT_FALSE(SendAndArrives());
  EXPECT_FALSE(clnet::JoinGroup(member_.get(), Ipv4Address::Loopback(), Ipv4Address::Any()));
}

}  // namespace
