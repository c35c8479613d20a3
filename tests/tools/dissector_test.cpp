// The capture dissector, through Debian's tshark: a capture is made on the loopback of the
// test's own network namespace, with a capture filter on the test's port only, and read back
// with the dissector loaded by -X lua_script.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "instance.h"
#include "networkPacket.h"
#include "process.h"
#include "text.h"
#include "udp_peer.h"
#include "waiting.h"

namespace {

const char kGroup[] = "239.255.76.67";
constexpr int kDefaultPort = 20290;

class Dissector : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(cltest::Run({"tshark", "--version"}, quiet()), 0) << "tshark is missing (scripts/setup.sh installs it)";
  }
  void TearDown() override { cltest::Stop(capture_.pid); }

  cltest::SpawnOptions quiet() const {
    cltest::SpawnOptions options;
    options.stdoutPath = dir.path() + "/quiet.log";
    options.stderrPath = "=stdout";
    return options;
  }

  // Starts capturing datagrams to or from `port` on loopback, and returns once the capture
  // is seen to take packets: "Capturing on" comes before the filter is in place, so a
  // datagram sent right after it can be missed. Probes on a port of their own prove it
  // live; the readings below leave them out.
  void startCapture(int port) {
    port_ = port;
    spawnCapture({"-f", "udp port " + std::to_string(port) + " or udp port " + std::to_string(kProbePort)});
    ASSERT_TRUE(probe(1)) << cltest::ReadFile(dir.path() + "/capture.log");
  }
  // Ends the capture once it has taken everything sent before: a last probe of its own
  // length comes after all of it.
  void finishCapture() {
    EXPECT_TRUE(probe(2)) << cltest::ReadFile(dir.path() + "/capture.log");
    cltest::Stop(capture_.pid, 10000);
    capture_.pid = -1;
  }
  // For a sender that keeps sending: the capture ends by itself after `packets`, however
  // late it starts taking them.
  void captureCount(int port, int packets) {
    port_ = port;
    spawnCapture({"-f", "udp port " + std::to_string(port), "-c", std::to_string(packets)});
  }
  void waitForCount() {
    int status = 0;
    ASSERT_TRUE(cltest::WaitFor(capture_.pid, 30000, &status)) << cltest::ReadFile(dir.path() + "/capture.log");
    capture_.pid = -1;
  }
  void spawnCapture(const std::vector<std::string>& filter) {
    cltest::SpawnOptions options;
    options.stdoutPath = dir.path() + "/capture.log";
    options.stderrPath = "=stdout";
    std::vector<std::string> argv = {"tshark", "-i", "lo", "-l", "-P", "-a", "duration:120", "-w", file()};
    argv.insert(argv.end(), filter.begin(), filter.end());
    capture_ = cltest::Spawn(argv, options);
    ASSERT_GT(capture_.pid, 0);
  }
  // Sends a probe of `length` bytes every 100 ms until the capture prints it (tshark -P
  // lists each packet as it takes it); false after 30 s.
  bool probe(int length) {
    const cltest::UdpPeer prober(cltest::SenderOn("127.0.0.1"));
    const std::string seen = std::to_string(kProbePort) + " Len=" + std::to_string(length);
    for (int i = 0; i < 300; ++i) {
      if (!prober.send(kGroup, kProbePort, cltest::Bytes(static_cast<size_t>(length), 0x55))) return false;
      if (cltest::WaitForText(dir.path() + "/capture.log", seen, 100)) return true;
    }
    return false;
  }

  // tshark's reading of the capture with the dissector; `extra` comes before -r.
  std::string read(const std::vector<std::string>& extra) {
    std::vector<std::string> argv = {"tshark", "-X", std::string("lua_script:") + COLOURLINK_DISSECTOR};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.insert(argv.end(), {"-Y", "udp.port == " + std::to_string(port_), "-r", file()});
    cltest::SpawnOptions options;
    options.stdoutPath = dir.path() + "/read.txt";
    options.stderrPath = dir.path() + "/read.err";  // as root tshark warns there
    EXPECT_EQ(cltest::Run(argv, options), 0) << cltest::ReadFile(dir.path() + "/read.err");
    return cltest::ReadFile(dir.path() + "/read.txt");
  }
  std::vector<std::string> fields(std::vector<std::string> extra) {
    extra.insert(extra.end(), {"-T", "fields", "-E", "separator=,", "-e", "colourlink.red", "-e", "colourlink.green",
                               "-e", "colourlink.blue", "-e", "colourlink.counter", "-e", "colourlink.length"});
    return cltest::Lines(read(extra));
  }

  std::string file() const { return dir.path() + "/capture.pcapng"; }

  static constexpr int kProbePort = 20399;
  cltest::TempDir dir;
  cltest::Child capture_;
  int port_ = 0;
};

TEST_F(Dissector, DecodesRecordsAndFlagsOtherLengthsOnTheChosenPort) {
  constexpr int kPort = 20400;
  startCapture(kPort);
  const cltest::UdpPeer sender(cltest::SenderOn("127.0.0.1"));
  ASSERT_TRUE(sender.ok());
  ASSERT_TRUE(sender.send(kGroup, kPort + 1, clrecord::EncodeRecord({9, 9, 9, 9})));  // filtered out
  ASSERT_TRUE(sender.send(kGroup, kPort, clrecord::EncodeRecord({1, 2, 3, 0})));
  // Counter 4294967295: all bits of the reserved field set.
  ASSERT_TRUE(sender.send(kGroup, kPort, clrecord::EncodeRecord({-3, 254, 127, -1})));
  ASSERT_TRUE(sender.send(kGroup, kPort, cltest::Bytes(20, 0x41)));
  ASSERT_TRUE(sender.send(kGroup, kPort, cltest::Bytes{0xc8, 0, 0, 0}));
  finishCapture();

  const std::vector<std::string> preference = {"-o", "colourlink.port:" + std::to_string(kPort)};
  EXPECT_EQ(fields(preference),
            (std::vector<std::string>{"1,2,3,0,", "-3,254,127,4294967295,", ",,,,20", ",,,,4"}));
  // The -V tree: each value under its own name, the expert info on the wrong lengths.
  const std::string tree = read({"-V", preference[0], preference[1]});
  EXPECT_NE(tree.find("Expert Info (Error/Malformed): colour record of 20 bytes; a record has 16"), std::string::npos)
      << tree;
  EXPECT_NE(tree.find("Expert Info (Error/Malformed): colour record of 4 bytes"), std::string::npos);
  EXPECT_NE(tree.find("Red: -3"), std::string::npos) << tree;
  EXPECT_NE(tree.find("Frame counter: 4294967295"), std::string::npos);
}

TEST_F(Dissector, DefaultPortIsTheShippedOneAndThePreferenceMovesIt) {
  startCapture(kDefaultPort);
  const cltest::UdpPeer sender(cltest::SenderOn("127.0.0.1"));
  ASSERT_TRUE(sender.send(kGroup, kDefaultPort, clrecord::EncodeRecord({10, 20, 30, 7})));
  finishCapture();
  EXPECT_EQ(fields({}), std::vector<std::string>{"10,20,30,7,"});
  // Set to another port, the dissector leaves this one alone.
  EXPECT_EQ(fields({"-o", "colourlink.port:20291"}), std::vector<std::string>{",,,,"});
}

TEST_F(Dissector, DecodesTheRealServer) {
  captureCount(kDefaultPort, 20);
  // At a screen's rate: uncapped, the server may find its send queue full on a busy machine
  // and drop a record (it never waits for the queue), which would leave a gap in the counter.
  cltest::Instance server({"--fps", "60"}, {{cltest::kRolePath, cltest::RoleFile(true)},
                                           {cltest::kNetworkPath, cltest::NetworkFile(kGroup, kDefaultPort)}});
  ASSERT_TRUE(server.ok() && server.waitForConsole("conneted \n", 1, 30000)) << server.error() << server.console();
  waitForCount();

  const std::vector<std::string> lines = fields({});
  ASSERT_EQ(lines.size(), 20u);
  long previous = -1;
  for (const std::string& line : lines) {
    int red = -1, green = -1, blue = -1;
    long counter = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "%d,%d,%d,%ld,", &red, &green, &blue, &counter), 4) << line;
    // The pointer never entered the window; blue follows the clock.
    EXPECT_EQ(red, 0);
    EXPECT_EQ(green, 0);
    EXPECT_GE(blue, 127);
    EXPECT_LE(blue, 254);
    // Loopback loses nothing: the counter goes up by one from record to record.
    if (previous >= 0) {
      EXPECT_EQ(counter, previous + 1) << line;
    }
    previous = counter;
  }
}

}  // namespace
