// The colour link with the room's key, on real sockets in a private network namespace: what
// a keyed server sends, which datagrams a keyed client applies and what it says of the rest,
// and a key that cannot be used, which sends and applies nothing.
#include "keyedLink.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "instance_folder.h"
#include "linkKey.h"
#include "networkManager.h"
#include "networkPacket.h"
#include "ofGraphics.h"
#include "socket_platform.h"
#include "stdout_capture.h"
#include "udp_peer.h"

namespace {

constexpr const char* kGroup = "239.255.76.67";
constexpr uint16_t kPort = 20290;
constexpr int kSenderPort = 40005;
const std::string kSender = "127.0.0.1:40005";

const std::string kRoomKey = "5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a\n";

clkey::Key KeyOf(const std::string& text) {
  unsigned char secret[clkey::kKeyBytes];
  EXPECT_EQ(clkey::ParseKeyFileText(text, secret), 1);
  return clkey::Key(secret);
}

cltest::Bytes Wire(const networkPacket& record) {
  const clrecord::RecordBytes bytes = clrecord::EncodeRecord(record);
  return cltest::Bytes(bytes.begin(), bytes.end());
}

cltest::Bytes Sealed(clkey::keyedSender& sender, const networkPacket& record) {
  const cltest::Bytes wire = Wire(record);
  const unsigned char* d = sender.seal(wire.data());
  return cltest::Bytes(d, d + clkey::kKeyedSize);
}

class KeyedLink : public ::testing::Test {
 protected:
  // Writes the key file (`text` with `mode`; nullptr: none) and starts the manager.
  void start(bool server, const char* text = kRoomKey.c_str(), mode_t mode = 0600) {
    ASSERT_TRUE(work.ok());
    if (!server) witness();
    work.configure(server, kGroup, kPort);
    const std::string path = work.path() + "/room.key";
    if (text) {
      work.write("room.key", text);
      ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    }
    manager.options.overrides.keyPath = path;
    now = 1000000;
    manager.options.clockMs = [] { return now; };
    cltest::StdoutCapture errorCapture(2);
    cltest::StdoutOf([&] { manager.setup(); });
    errors += errorCapture.text();
    ASSERT_TRUE(manager.connected);
  }
  std::string framesAfter(int64_t ms, int count = 1) {
    std::string printed;
    for (int i = 0; i < count; ++i) {
      now += ms;
      cltest::StdoutCapture errorCapture(2);
      printed += cltest::StdoutOf([&] { manager.update(); });
      errors += errorCapture.text();
    }
    return printed;
  }
  size_t said(const std::string& part) const {
    size_t n = 0;
    for (size_t at = errors.find(part); at != std::string::npos; at = errors.find(part, at + 1)) ++n;
    return n;
  }
  // Datagrams to the group, waited for at a second member so that the client has them too.
  void send(const std::vector<cltest::Bytes>& datagrams) {
    for (const cltest::Bytes& d : datagrams) ASSERT_TRUE(sender.send(kGroup, kPort, d));
    for (size_t i = 0; i < datagrams.size(); ++i) {
      cltest::Bytes sink;
      ASSERT_TRUE(witness().receive(&sink, 5000)) << "datagram " << i << " never arrived";
    }
    usleep(2000);
  }
  const cltest::UdpPeer& witness() {
    if (!witness_) witness_ = std::make_unique<cltest::UdpPeer>(cltest::MemberOf(kGroup, kPort));
    return *witness_;
  }

  static int64_t now;
  cltest::WorkDir work;
  networkManager manager;
  std::string errors;
  std::unique_ptr<cltest::UdpPeer> witness_;
  const cltest::UdpPeer sender{[] {
    cltest::UdpPeerOptions o = cltest::SenderOn();
    o.port = kSenderPort;
    return o;
  }()};
  const clkey::Key room = KeyOf(kRoomKey);
};

int64_t KeyedLink::now = 0;

TEST_F(KeyedLink, ServerSendsKeyedRecordsOfOneSessionThatTheKeyAdmits) {
  ASSERT_TRUE(witness().ok());
  start(true);
  clkey::keyedReceiver receiver(room);
  uint64_t session = 0;
  for (int n = 0; n < 3; ++n) {
    manager.packet = {n, -45, 190, 0};
    EXPECT_EQ(framesAfter(16), "");
    const cltest::Bytes got = witness().next();
    ASSERT_EQ(got.size(), clkey::kKeyedSize);
    EXPECT_EQ(receiver.accept(got.data(), static_cast<long>(got.size()), n), clkey::Verdict::applied);
    const networkPacket record = clrecord::DecodeRecord(got.data());
    EXPECT_EQ(record.red, n);
    EXPECT_EQ(record.green, -45);
    EXPECT_EQ(record.blue, 190);
    EXPECT_EQ(clrecord::Counter(record), static_cast<uint32_t>(n));
    EXPECT_EQ(clkey::CounterOf(got.data()), static_cast<uint64_t>(n));
    if (n == 0) session = clkey::SessionOf(got.data());
    EXPECT_EQ(clkey::SessionOf(got.data()), session);
  }
  EXPECT_EQ(errors, "");
}

// What a forger without the key (or with a recording) sends, given the room's sender and
// the datagram it sent first.
struct ForgeryCase {
  const char* name;
  std::function<cltest::Bytes(clkey::keyedSender& room, const cltest::Bytes& first)> forge;
  const char* why;  // as the client says it
};
void PrintTo(const ForgeryCase& c, std::ostream* os) { *os << c.name; }

const networkPacket kForged = {9, 9, 9, 0};

cltest::Bytes Flipped(const cltest::Bytes& first, std::size_t byte) {
  cltest::Bytes d = first;
  d[byte] ^= 0x10;
  return d;
}

class Forgery : public KeyedLink, public ::testing::WithParamInterface<ForgeryCase> {};

// The forgery never paints; the room's record behind it in the same drain does. Said once
// when the drops start and once when they stop, with the sender, and counted.
TEST_P(Forgery, PaintsNothingAndIsSaidOnce) {
  start(false);
  clkey::keyedSender server(room);
  const cltest::Bytes first = Sealed(server, {1, 2, 3, 0});
  send({first});
  EXPECT_EQ(framesAfter(16), "got a packet ! 1 2 3 \n");
  const cltest::Bytes forged = GetParam().forge(server, first);
  send({forged, Sealed(server, {4, 5, 6, 0})});
  EXPECT_EQ(framesAfter(16), "got a packet ! 4 5 6 \n");
  // Past the hold time, with the room's records going on: another session sending beside
  // the one followed is told too.
  send({Sealed(server, {5, 5, 5, 0})});
  EXPECT_EQ(framesAfter(clkey::kHoldMs), "got a packet ! 5 5 5 \n");
  send({forged});
  EXPECT_EQ(framesAfter(16), "");
  EXPECT_EQ(manager.packet.red, 5);
  EXPECT_EQ(manager.keyed.dropped, 2u);
  EXPECT_EQ(said("records on 239.255.76.67:20290 that the key does not admit are dropped: " +
                 std::string(GetParam().why) + " from " + kSender),
            1u)
      << errors;
  EXPECT_EQ(framesAfter(1000, 3), "");
  EXPECT_EQ(said("no more records on 239.255.76.67:20290 that the key does not admit; 2 were dropped"), 1u) << errors;
  EXPECT_EQ(said("that the key does not admit"), 2u) << errors;
  EXPECT_EQ(said("two senders"), 0u) << errors;
}

INSTANTIATE_TEST_SUITE_P(
    Forgers, Forgery,
    ::testing::Values(
        ForgeryCase{"BareRecord", [](clkey::keyedSender&, const cltest::Bytes&) { return Wire(kForged); },
                    "a datagram without a key"},
        ForgeryCase{"RandomTag",
                    [](clkey::keyedSender& room, const cltest::Bytes&) {
                      cltest::Bytes d = Sealed(room, kForged);
                      randombytes_buf(d.data() + clkey::kTagOffset, clkey::kTagBytes);
                      return d;
                    },
                    "a wrong tag"},
        ForgeryCase{"AnotherKey",
                    [](clkey::keyedSender&, const cltest::Bytes&) {
                      clkey::keyedSender other(KeyOf(std::string(64, '7')));
                      return Sealed(other, kForged);
                    },
                    "a wrong tag"},
        ForgeryCase{"RecordBitFlipped", [](clkey::keyedSender&, const cltest::Bytes& f) { return Flipped(f, 0); },
                    "a wrong tag"},
        ForgeryCase{"SessionBitFlipped",
                    [](clkey::keyedSender&, const cltest::Bytes& f) { return Flipped(f, clkey::kSessionOffset); },
                    "a wrong tag"},
        ForgeryCase{"CounterBitFlipped",
                    [](clkey::keyedSender&, const cltest::Bytes& f) { return Flipped(f, clkey::kCounterOffset); },
                    "a wrong tag"},
        ForgeryCase{"TagBitFlipped",
                    [](clkey::keyedSender&, const cltest::Bytes& f) {
                      return Flipped(f, clkey::kTagOffset + clkey::kTagBytes - 1);
                    },
                    "a wrong tag"},
        ForgeryCase{"ReplayOfTheCurrentSession", [](clkey::keyedSender&, const cltest::Bytes& f) { return f; },
                    "a record replayed"},
        ForgeryCase{"RecordingOfAnEarlierSession",
                    [](clkey::keyedSender&, const cltest::Bytes&) {
                      clkey::keyedSender earlier(KeyOf(kRoomKey));
                      return Sealed(earlier, kForged);
                    },
                    "another sender's session while the one followed still sends"}),
    [](const ::testing::TestParamInfo<ForgeryCase>& info) { return std::string(info.param.name); });

// A new session (a restarted server, a backup) is followed once the one followed has been
// silent for the hold time, and not before.
TEST_F(KeyedLink, ClientMovesToANewSessionOnlyAfterTheHoldTime) {
  start(false);
  clkey::keyedSender first(room);
  clkey::keyedSender second(room);
  send({Sealed(first, {1, 1, 1, 0})});
  EXPECT_EQ(framesAfter(16), "got a packet ! 1 1 1 \n");
  send({Sealed(second, {2, 2, 2, 0})});
  EXPECT_EQ(framesAfter(clkey::kHoldMs - 1), "");
  send({Sealed(second, {3, 3, 3, 0})});
  EXPECT_EQ(framesAfter(1), "got a packet ! 3 3 3 \n");
  send({Sealed(first, {4, 4, 4, 0}), Sealed(second, {5, 5, 5, 0})});
  EXPECT_EQ(framesAfter(16), "got a packet ! 5 5 5 \n");
  // Counted, but a change of sender within the hold time is no forgery to tell.
  EXPECT_EQ(manager.keyed.dropped, 2u);
  EXPECT_EQ(said("does not admit"), 0u) << errors;
}

// A key that cannot be used: said once, then nothing is applied, keyed or not, and a server
// sends nothing; the link never runs open instead.
struct RefusedCase {
  const char* name;
  const char* text;  // nullptr: no file
  mode_t mode;
  const char* why;
};
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class RefusedKey : public KeyedLink, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedKey, ClientAppliesNothing) {
  start(false, GetParam().text, GetParam().mode);
  EXPECT_EQ(said(GetParam().why), 1u) << errors;
  EXPECT_EQ(said("; this instance sends and applies no record until the key is mended and it is started again\n"), 1u)
      << errors;
  clkey::keyedSender server(room);
  send({Wire({1, 2, 3, 0}), Sealed(server, {4, 5, 6, 0})});
  EXPECT_EQ(framesAfter(16, 3), "");
  EXPECT_EQ(manager.keyed.dropped, 2u);
  EXPECT_EQ(said("does not admit"), 0u) << errors;
}

TEST_P(RefusedKey, ServerSendsNothing) {
  ASSERT_TRUE(witness().ok());
  start(true, GetParam().text, GetParam().mode);
  EXPECT_EQ(said(GetParam().why), 1u) << errors;
  EXPECT_EQ(framesAfter(16, 5), "");
  EXPECT_FALSE(witness().readable(200));
  // Its status reports do not claim it sends.
  EXPECT_EQ(manager.statusState(now), clstatus::State::sendFailing);
  EXPECT_FALSE(manager.hasRecord());
  EXPECT_EQ(manager.statusDetail(), "the key file cannot be used: no record is sent");
}

const std::string kShortKey = kRoomKey.substr(0, 40);

INSTANTIATE_TEST_SUITE_P(
    Files, RefusedKey,
    ::testing::Values(RefusedCase{"Missing", nullptr, 0, "No such file or directory"},
                      RefusedCase{"ReadableByAll", kRoomKey.c_str(), 0644, "(mode 0644): chmod 600 it"},
                      RefusedCase{"TooShort", kShortKey.c_str(), 0600, "it is too short"}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

}  // namespace
