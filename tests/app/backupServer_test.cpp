// A backup server's frame steps on real sockets and a driven clock, in a private network
// namespace whose loopback carries the group: a "server" and other "backups" are UDP peers
// on 127.0.0.1, the server's from the group's own port, and a member of the group sees what
// the backup sends. What it prints, when it takes over, what stands it by, and that its own
// records and those of a backup that ranks after it are never applied.
#include "backupServer.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "instance_folder.h"
#include "networkManager.h"
#include "networkPacket.h"
#include "ofGraphics.h"
#include "statusSender.h"
#include "stdout_capture.h"
#include "udp_peer.h"

namespace {

constexpr const char* kGroup = "239.255.76.67";
constexpr uint16_t kPort = 20290;
constexpr int64_t kFrameMs = 16;
// Loopback holds no address of the scope a group needs, so the backup's records, sent from
// an unbound address, come from 0.0.0.0 here, and it ranks itself by that: only a backup
// from 0.0.0.0 and a lower port ranks before it. Its own port is one the system picks
// (Linux: 32768 to 60999).
constexpr int kLowerBackupPort = 1025;
constexpr int kHigherBackupPort = 65000;

cltest::UdpPeerOptions From(int port, const std::string& local = "127.0.0.1") {
  cltest::UdpPeerOptions options = cltest::SenderOn(local);
  options.port = port;
  return options;
}

networkPacket Colour(const cltest::Bytes& bytes) {
  networkPacket p{};
  clrecord::RecordFromDatagram(bytes.data(), static_cast<long>(bytes.size()), &p);
  return p;
}

class Backup : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(work.ok());
    ASSERT_TRUE(witness.ok() && server.ok()) << witness.error() << server.error();
    work.configure(true, kGroup, kPort);
    now = 1000000;
    manager.options.clockMs = [] { return now; };
    manager.options.backup = std::make_unique<clbackup::backupServer>(250);
    cltest::StdoutCapture errorCapture(2);
    setupOutput = cltest::StdoutOf([&] { manager.setup(); });
    errors += errorCapture.text();
    ASSERT_TRUE(manager.connected);
  }

  // One frame 16 ms on: what it printed on standard output (standard error goes to
  // `errors`). Like the program, a frame that sends sends `own`.
  std::string frame() {
    now += kFrameMs;
    if (manager.options.backup->sending()) {
      manager.packet.red = own.red;
      manager.packet.green = own.green;
      manager.packet.blue = own.blue;
    }
    cltest::StdoutCapture errorCapture(2);
    const std::string printed = cltest::StdoutOf([&] { manager.update(); });
    errors += errorCapture.text();
    return printed;
  }
  // `peer` sends `colour` to the group and the witness has seen it (so the backup's
  // socket holds it too).
  void sendFrom(const cltest::UdpPeer& peer, networkPacket colour) {
    ASSERT_TRUE(peer.send(kGroup, kPort, clrecord::EncodeRecord(colour)));
    expectHeard(colour);
  }
  // The next record the group carries is `colour` (from `*from`, when given).
  void expectHeard(networkPacket colour, std::string* from = nullptr) {
    cltest::Bytes bytes;
    ASSERT_TRUE(witness.receive(&bytes, 5000, from)) << "nothing came";
    const networkPacket got = Colour(bytes);
    EXPECT_EQ(got.red, colour.red);
    EXPECT_EQ(got.green, colour.green);
    EXPECT_EQ(got.blue, colour.blue);
    usleep(2000);
  }
  // Nothing more on the group (the backup sent nothing).
  void expectQuiet() {
    cltest::Bytes bytes;
    EXPECT_FALSE(witness.receive(&bytes, 50)) << "the group carried " << Colour(bytes).red;
  }
  // Frames without records until the backup takes over; how many it took.
  int untilItTakesOver() {
    for (int frames = 1; frames <= 40; ++frames) {
      frame();
      if (manager.options.backup->sending()) return frames;
    }
    return -1;
  }
  size_t said(const std::string& part) const {
    size_t n = 0;
    for (size_t at = errors.find(part); at != std::string::npos; at = errors.find(part, at + 1)) ++n;
    return n;
  }

  static int64_t now;
  cltest::WorkDir work;
  const cltest::UdpPeer witness{cltest::MemberOf(kGroup, kPort)};
  const cltest::UdpPeer server{From(kPort)};
  networkManager manager;
  networkPacket own{101, 102, 103, 0};
  std::string setupOutput;
  std::string errors;
};

int64_t Backup::now = 0;

TEST_F(Backup, SetupPrintsTheServersLinesThenAClients) {
  EXPECT_EQ(setupOutput, cltest::Banner(kGroup, kPort, true) + "conneted \n---------- trying to bind --------- \nbound \n");
  EXPECT_FALSE(manager.options.backup->sending());
  EXPECT_NE(manager.options.backup->self().port, 0);
  EXPECT_NE(manager.options.backup->self().port, kPort);
  EXPECT_EQ(errors, "");
}

// Standing by it paints what it hears and sends nothing; a hold after the last record it
// takes over with that colour, then sends its own; the server's next record stands it by
// in the frame that reads it.
TEST_F(Backup, StandsByTakesOverAndStandsByAgain) {
  for (int i = 0; i < 5; ++i) {
    sendFrom(server, {10 + i, 20, 30, 0});
    EXPECT_EQ(frame(), "got a packet ! " + std::to_string(10 + i) + " 20 30 \n");
    EXPECT_FALSE(manager.options.backup->sending());
  }
  expectQuiet();
  const float* bg = ofBgColorPtr();
  EXPECT_FLOAT_EQ(bg[0], 14 / 255.0f);

  // The last record was read at the 5th frame: 250 ms on is 15.6 frames, and the record
  // counts from half a frame before its frame, so the 16th frame takes over.
  EXPECT_EQ(untilItTakesOver(), 16);
  std::string from;
  expectHeard({14, 20, 30, 0}, &from);
  char self[clnet::kAddressTextSize];
  clnet::FormatDottedDecimal(manager.options.backup->self().address, self);
  EXPECT_EQ(from, self) << "its own records would count as another backup's";
  EXPECT_EQ(said("the backup server takes over on 239.255.76.67:20290: no record from another server for 250 ms "
                 "(the last came from 127.0.0.1:20290)\n"),
            1u)
      << errors;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(frame(), "") << "its own records are never applied or printed";
    expectHeard(own);
  }

  sendFrom(server, {40, 50, 60, 0});
  EXPECT_EQ(frame(), "got a packet ! 40 50 60 \n");
  EXPECT_FALSE(manager.options.backup->sending());
  expectQuiet();
  EXPECT_FLOAT_EQ(bg[0], 40 / 255.0f);
  EXPECT_EQ(said("the backup server stands by again on 239.255.76.67:20290: records from the server "
                 "127.0.0.1:20290\n"),
            1u)
      << errors;
  sendFrom(server, {41, 50, 60, 0});
  EXPECT_EQ(frame(), "got a packet ! 41 50 60 \n");
  expectQuiet();
}

// Another backup that sends is a server it hears: standing by, it never takes over from it.
TEST_F(Backup, NeverTakesOverFromABackupItHears) {
  const cltest::UdpPeer other(From(kHigherBackupPort));
  ASSERT_TRUE(other.ok()) << other.error();
  for (int i = 0; i < 40; ++i) {
    sendFrom(other, {70, 71, 72, 0});
    EXPECT_EQ(frame(), "got a packet ! 70 71 72 \n");
    ASSERT_FALSE(manager.options.backup->sending()) << "frame " << i;
  }
  expectQuiet();
}

// Sending, it ignores a backup that ranks after it (that one yields) and stands by for one
// that ranks before it.
TEST_F(Backup, WhileSendingYieldsOnlyToABackupThatRanksFirst) {
  const cltest::UdpPeer lower(From(kLowerBackupPort, "")), higher(From(kHigherBackupPort));
  ASSERT_TRUE(lower.ok() && higher.ok()) << lower.error() << higher.error();
  ASSERT_GT(untilItTakesOver(), 0);
  expectHeard({0, 0, 0, 0});  // nothing heard yet: the record it starts from is all zero
  for (int i = 0; i < 3; ++i) {
    sendFrom(higher, {80, 81, 82, 0});
    EXPECT_EQ(frame(), "");
    EXPECT_TRUE(manager.options.backup->sending());
    expectHeard(own);
  }
  sendFrom(lower, {90, 91, 92, 0});
  EXPECT_EQ(frame(), "got a packet ! 90 91 92 \n");
  EXPECT_FALSE(manager.options.backup->sending());
  expectQuiet();
  EXPECT_EQ(said("the backup server stands by again on 239.255.76.67:20290: records from the backup server "
                 "0.0.0.0:1025, which ranks before it\n"),
            1u)
      << errors;
  EXPECT_EQ(said("takes over"), 1u) << errors;
}

}  // namespace

// What its status reports say: a backup (the report's `backup`), standing by while the
// server sends, sending once it has taken over, and standing by again.
TEST_F(Backup, ItsReportsSayStandingByOrSending) {
  constexpr char kStatusGroup[] = "239.12.34.72";
  constexpr int kStatusPort = 12072;
  const cltest::UdpPeer listener{cltest::MemberOf(kStatusGroup, kStatusPort)};
  ASSERT_TRUE(listener.ok()) << listener.error();
  clstatus::senderSettings settings;
  settings.group = kStatusGroup;
  settings.port = kStatusPort;
  settings.name = "backup-1";
  clstatus::statusSender status(settings);
  const auto lastReport = [&] {
    clstatus::Report last;
    cltest::Bytes bytes;
    bool any = false;
    while (listener.receive(&bytes, 200)) {
      clstatus::Report r;
      if (clstatus::DecodeReport(reinterpret_cast<const char*>(bytes.data()), bytes.size(), &r)) {
        last = r;
        any = true;
      }
    }
    EXPECT_TRUE(any) << "no report";
    return last;
  };
  sendFrom(server, {10, 20, 30, 0});
  frame();
  status.start(manager);
  clstatus::Report r = lastReport();
  EXPECT_TRUE(r.server);
  EXPECT_TRUE(r.backup);
  EXPECT_EQ(r.state, clstatus::State::standingBy);

  ASSERT_GT(untilItTakesOver(), 0);
  now += 300;  // past the reports' least gap
  frame();
  status.frame(manager);
  r = lastReport();
  EXPECT_TRUE(r.backup);
  EXPECT_EQ(r.state, clstatus::State::sending);

  // The group carries the backup's records too now: wait for the server's to be read.
  ASSERT_TRUE(server.send(kGroup, kPort, clrecord::EncodeRecord(networkPacket{11, 20, 30, 1})));
  for (int i = 0; i < 100 && manager.options.backup->sending(); ++i) {
    usleep(2000);
    frame();
  }
  ASSERT_FALSE(manager.options.backup->sending());
  now += 300;
  status.frame(manager);
  EXPECT_EQ(lastReport().state, clstatus::State::standingBy);
}
