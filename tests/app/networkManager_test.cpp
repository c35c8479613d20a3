// The colour link manager: what loadIdSettings stores from the two configuration files and
// the banner it prints, byte for byte; on real sockets, what a client's frame step takes
// in, prints and applies, and when a server's attempts and records go out; and the
// optional interface element as the manager reads and uses it. Each case runs in a private
// network namespace whose loopback carries the group.
#include "networkManager.h"

#include <unistd.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "instance_folder.h"
#include "networkPacket.h"
#include "ofDataPath.h"
#include "ofGraphics.h"
#include "process.h"
#include "socket_platform.h"
#include "stdout_capture.h"
#include "udp_peer.h"

namespace {

using cltest::NetworkFile;
using cltest::RoleFileOf;

class LoadIdSettings : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(work.ok()); }
  // Runs loadIdSettings and returns what reached standard output by the time it returned.
  std::string load() {
    cltest::StdoutCapture capture;
    manager.loadIdSettings();
    return capture.text();
  }
  cltest::WorkDir work;
  networkManager manager;
};

TEST_F(LoadIdSettings, BothFilesMissingMakeAClientOnTheDefaults) {
  const std::string banner = load();
  EXPECT_FALSE(manager.amServer);
  EXPECT_EQ(manager.ip, "0.0.0.0");
  EXPECT_EQ(manager.portNum, 0);
  EXPECT_EQ(banner,
            "--------------------------------------------------\n"
            "loaded multicast network settings:\n"
            "multicast IP address:\n"
            "0.0.0.0\n"
            "portNum:\n"
            "0\n"
            "I am the CLIENT\n"
            "--------------------------------------------------\n");
}

TEST_F(LoadIdSettings, ServerBannerShowsTheConfiguredGroup) {
  work.configure(true, "239.255.76.67", 20290);
  const std::string banner = load();
  EXPECT_TRUE(manager.amServer);
  EXPECT_EQ(manager.ip, "239.255.76.67");
  EXPECT_EQ(manager.portNum, 20290);
  EXPECT_EQ(banner,
            "--------------------------------------------------\n"
            "loaded multicast network settings:\n"
            "multicast IP address:\n"
            "239.255.76.67\n"
            "portNum:\n"
            "20290\n"
            "I am the SERVER\n"
            "--------------------------------------------------\n");
}

TEST_F(LoadIdSettings, ShippedFilesMakeAClientOfTheShippedGroup) {
  const std::string shipped = std::string(COLOURLINK_SOURCE_DIR) + "/data/configuration/";
  for (const char* name : {"networkId.xml", "networkSettings.xml"}) {
    const std::string text = cltest::ReadFile(shipped + name);
    ASSERT_FALSE(text.empty()) << name;
    work.write(std::string("data/configuration/") + name, text);
  }
  EXPECT_EQ(load(), cltest::Banner("239.255.76.67", 20290, false));
  EXPECT_FALSE(manager.amServer);
}

// A data root other than data/ (as --data sets it): the files are read there, and the
// ones under data/ are not.
struct DataRootCase {
  const char* name;
  bool absolute;       // below a folder of its own, by its full path; else relative to the working directory
  const char* folder;  // as given to ofSetDataPathRoot
};
void PrintTo(const DataRootCase& c, std::ostream* os) { *os << c.name; }

class DataRoot : public LoadIdSettings, public ::testing::WithParamInterface<DataRootCase> {
 protected:
  void TearDown() override { ofSetDataPathRoot(""); }
};

TEST_P(DataRoot, LoadIdSettingsReadsTheFilesOfTheDataRoot) {
  const DataRootCase& c = GetParam();
  work.configure(false, "239.1.2.3", 20001);
  cltest::InstanceFolder other;
  const cltest::InstanceFolder& base = c.absolute ? other : work;
  const std::string folder = std::string(c.folder) + "/";
  base.write(folder + "configuration/networkId.xml", cltest::RoleFile(true));
  base.write(folder + "configuration/networkSettings.xml", NetworkFile("239.4.5.6", 20002));
  ofSetDataPathRoot(c.absolute ? other.path() + "/" + c.folder : std::string(c.folder));
  EXPECT_EQ(load(), cltest::Banner("239.4.5.6", 20002, true));
  EXPECT_TRUE(manager.amServer);
}

INSTANTIATE_TEST_SUITE_P(Folders, DataRoot,
                         ::testing::Values(DataRootCase{"FullPath", true, "screen-3"},
                                           DataRootCase{"Relative", false, "screens/a"},
                                           DataRootCase{"WithSpacesAndASlashAtTheEnd", false, "my screens/a b/"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------

// What loadIdSettings makes of the files a user may write, down to what the XML reader does
// with each.
struct SettingsCase {
  const char* name;
  std::optional<std::string> role;     // nullopt: the file is missing
  std::optional<std::string> network;  // nullopt: the file is missing
  bool amServer;
  const char* ip;
  unsigned port;
};

void PrintTo(const SettingsCase& c, std::ostream* os) { *os << c.name; }

std::string PrintSettingsCase(const ::testing::TestParamInfo<SettingsCase>& info) { return info.param.name; }

class Settings : public LoadIdSettings, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(Settings, StoresAndPrintsTheValuesInEffect) {
  const SettingsCase& c = GetParam();
  if (c.role) work.writeRole(*c.role);
  if (c.network) work.writeNetwork(*c.network);
  const std::string banner = load();
  EXPECT_EQ(manager.amServer, c.amServer);
  EXPECT_EQ(manager.ip, c.ip);
  EXPECT_EQ(manager.portNum, c.port);
  EXPECT_EQ(banner, cltest::Banner(c.ip, c.port, c.amServer));
}

const std::string kNet9000 = NetworkFile("239.0.0.1", 9000);

INSTANTIATE_TEST_SUITE_P(
    Files, Settings,
    ::testing::Values(
        SettingsCase{"Client", RoleFileOf("0"), kNet9000, false, "239.0.0.1", 9000},
        SettingsCase{"RoleMissing", std::nullopt, kNet9000, false, "239.0.0.1", 9000},
        SettingsCase{"NetworkMissing", RoleFileOf("1"), std::nullopt, true, "0.0.0.0", 0},
        SettingsCase{"NetworkMissingRoleFileHoldsNetwork",
                     "<params><amServer>1</amServer>"
                     "<network><ip>239.1.2.3</ip><port>7000</port></network></params>",
                     std::nullopt, true, "239.1.2.3", 7000},
        SettingsCase{"RoleTwo", RoleFileOf("2"), kNet9000, true, "239.0.0.1", 9000},
        SettingsCase{"RoleMinusOne", RoleFileOf("-1"), kNet9000, true, "239.0.0.1", 9000},
        SettingsCase{"RoleYes", RoleFileOf("yes"), kNet9000, false, "239.0.0.1", 9000},
        SettingsCase{"RoleTrue", RoleFileOf("true"), kNet9000, false, "239.0.0.1", 9000},
        SettingsCase{"RoleEmpty", RoleFileOf(""), kNet9000, false, "239.0.0.1", 9000},
        SettingsCase{"RoleWhiteSpaceOnly", RoleFileOf(" \n\t  "), kNet9000, false, "239.0.0.1", 9000},
        SettingsCase{"Port70000Wraps", RoleFileOf("1"), NetworkFile("239.0.0.1", "70000"), true, "239.0.0.1", 4464},
        SettingsCase{"PortMinusOneWraps", RoleFileOf("1"), NetworkFile("239.0.0.1", "-1"), true, "239.0.0.1", 65535},
        SettingsCase{"Port65536Wraps", RoleFileOf("1"), NetworkFile("239.0.0.1", "65536"), true, "239.0.0.1", 0},
        SettingsCase{"PortWithTrailingText", RoleFileOf("1"), NetworkFile("239.0.0.1", "9000abc"), true, "239.0.0.1",
                     9000},
        SettingsCase{"PortInHex", RoleFileOf("1"), NetworkFile("239.0.0.1", "0x2328"), true, "239.0.0.1", 0},
        SettingsCase{"PortNoNumber", RoleFileOf("1"), NetworkFile("239.0.0.1", "abc"), true, "239.0.0.1", 0},
        SettingsCase{"RootInAnotherCase", "<Params><amServer>1</amServer></Params>",
                     "<PARAMS><network><ip>239.0.0.1</ip><port>9000</port></network></PARAMS>", false, "0.0.0.0", 0},
        SettingsCase{"ElementsInAnotherCase", "<params><AmServer>1</AmServer></params>",
                     "<params><network><IP>239.0.0.1</IP><Port>9000</Port></network></params>", false, "0.0.0.0", 0},
        SettingsCase{"NamesInAnotherCase", "<Params><amServer>1</amServer></Params>",
                     "<params><Network><ip>239.0.0.1</ip><port>9000</port></Network></params>", false, "0.0.0.0", 0},
        SettingsCase{"RootNotParams", "<settings><amServer>1</amServer></settings>",
                     "<settings><network><ip>239.0.0.1</ip><port>9000</port></network></settings>", false, "0.0.0.0",
                     0},
        SettingsCase{"NetworkMalformedAfterPort", RoleFileOf("1"),
                     "<params><network><ip>239.0.0.1</ip><port>9000</port><oops x=></network></params>", true,
                     "239.0.0.1", 9000},
        SettingsCase{"NetworkMalformedBeforeIp", RoleFileOf("1"),
                     "<params><network><oops x=><ip>239.0.0.1</ip><port>9000</port></network></params>", true,
                     "0.0.0.0", 0},
        SettingsCase{"NetworkCutOffAfterPort", RoleFileOf("1"),
                     "<params><network><ip>239.0.0.1</ip><port>9000</port></network><par", true, "239.0.0.1", 9000},
        SettingsCase{"CommentAheadOfText", RoleFileOf("<!-- server -->1"),
                     NetworkFile("<!-- g -->239.0.0.1", "<!-- p -->9000"), false, "0.0.0.0", 0},
        SettingsCase{"ElementAheadOfText", "<params><amServer><x/>1</amServer></params>", std::nullopt, false,
                     "0.0.0.0", 0},
        SettingsCase{"TextFollowedByCommentOrElement", RoleFileOf("1<!-- role -->"),
                     NetworkFile("239.0.0.1<!-- group -->", "9000<x/>"), true, "239.0.0.1", 9000},
        SettingsCase{"AttributeInsteadOfText", "<params><amServer value=\"1\"/></params>",
                     "<params><network ip=\"239.0.0.1\" port=\"9000\"><ip v=\"239.0.0.1\"/></network></params>",
                     false, "0.0.0.0", 0},
        SettingsCase{"Cdata", RoleFileOf("<![CDATA[1]]>"), NetworkFile("<![CDATA[239.0.0.1]]>", "<![CDATA[9000]]>"),
                     true, "239.0.0.1", 9000},
        SettingsCase{"EntityReferencesDecoded", RoleFileOf("&#49;"), NetworkFile("a&amp;b&lt;c", "9000"), true,
                     "a&b<c", 9000},
        SettingsCase{"WhiteSpaceAroundValues", RoleFileOf("\n   1 \n"), NetworkFile("\n\t 239.0.0.1 \n", "  9000\n"),
                     true, "239.0.0.1", 9000},
        SettingsCase{"WhiteSpaceOnly", RoleFileOf(" \n\t "), NetworkFile("  \n\t ", " \n "), false, "0.0.0.0", 0},
        SettingsCase{"EmptyElements", RoleFileOf(""), NetworkFile("", ""), false, "0.0.0.0", 0},
        SettingsCase{"SelfClosedElements", "<params><amServer/></params>",
                     "<params><network><ip/><port/></network></params>", false, "0.0.0.0", 0},
        SettingsCase{"EmptyFiles", "", "", false, "0.0.0.0", 0}),
    PrintSettingsCase);

// ---------------------------------------------------------------------------------------

constexpr const char* kGroup = "239.255.76.67";
constexpr uint16_t kPort = 20290;

void ExpectBackground(int r, int g, int b) {
  const float* bg = ofBgColorPtr();
  EXPECT_FLOAT_EQ(bg[0], static_cast<float>(r / 255.0));
  EXPECT_FLOAT_EQ(bg[1], static_cast<float>(g / 255.0));
  EXPECT_FLOAT_EQ(bg[2], static_cast<float>(b / 255.0));
}

class Link : public ::testing::Test {
 protected:
  void start(bool server, const std::string& group = kGroup) {
    ASSERT_TRUE(work.ok());
    if (!server) witness();
    work.configure(server, group, kPort);
    now = 1000000;
    manager.options.clockMs = [] { return now; };
    cltest::StdoutCapture errorCapture(2);
    setupOutput = cltest::StdoutOf([&] { manager.setup(); });
    errors += errorCapture.text();
  }
  // One frame step; returns what it printed on standard output. What it said on standard
  // error is added to `errors`.
  std::string frame() {
    cltest::StdoutCapture errorCapture(2);
    const std::string printed = cltest::StdoutOf([&] { manager.update(); });
    errors += errorCapture.text();
    return printed;
  }
  // Frames with the clock moved on by `ms` before each; returns what they printed.
  std::string framesAfter(int64_t ms, int count = 1) {
    std::string printed;
    for (int i = 0; i < count; ++i) {
      now += ms;
      printed += frame();
    }
    return printed;
  }
  // How often standard error said `part` so far.
  size_t said(const std::string& part) const {
    size_t n = 0;
    for (size_t at = errors.find(part); at != std::string::npos; at = errors.find(part, at + 1)) ++n;
    return n;
  }
  // One datagram to the group from 127.0.0.1.
  template <typename Datagram>
  void send(const Datagram& bytes) {
    ASSERT_TRUE(sender.send(kGroup, kPort, bytes));
  }
  // Waits until a second group member has seen `count` datagrams, so that the client's
  // socket holds them too (delivery can lag behind sendto on a loaded machine).
  void settle(int count) {
    for (int i = 0; i < count; ++i) {
      cltest::Bytes sink;
      ASSERT_TRUE(witness().receive(&sink, 5000)) << "datagram " << i << " never arrived";
    }
    usleep(2000);
  }

  // Created on first use: a test that blocks the port needs it free until then.
  const cltest::UdpPeer& witness() {
    if (!witness_) witness_ = std::make_unique<cltest::UdpPeer>(cltest::MemberOf(kGroup, kPort));
    return *witness_;
  }
  std::unique_ptr<cltest::UdpPeer> witness_;
  const cltest::UdpPeer sender{cltest::SenderOn()};

  static int64_t now;  // the manager's clock, in milliseconds
  cltest::WorkDir work;
  networkManager manager;
  std::string setupOutput;
  std::string errors;
};

int64_t Link::now = 0;

// A sender from 127.0.0.1 on a port of its own, and how the client names it.
cltest::UdpPeerOptions SenderFrom(int port) {
  cltest::UdpPeerOptions options = cltest::SenderOn();
  options.port = port;
  return options;
}
std::string NameOf(int port) { return "127.0.0.1:" + std::to_string(port); }

TEST_F(Link, ClientOpensItsSocketInSetup) {
  start(false);
  EXPECT_TRUE(manager.connected);
  EXPECT_NE(setupOutput.find(cltest::Banner(kGroup, kPort, false) + "---------- trying to bind --------- \nbound \n"),
            std::string::npos)
      << setupOutput;
}

// The socket made with the manager is the one the first attempt opens, with what its owner
// set on it before setup (a benchmark's deep queue, a smaller one here).
TEST_F(Link, TheFirstAttemptKeepsTheSocketItsOwnerSetUp) {
  const int before = [] {
    ofxUDPManager plain;
    plain.Create();
    return plain.GetReceiveBufferSize();
  }();
  ASSERT_TRUE(manager.udpManager.SetReceiveBufferSize(4096));
  const int set = manager.udpManager.GetReceiveBufferSize();
  ASSERT_LT(set, before);
  start(false);
  ASSERT_TRUE(manager.connected);
  EXPECT_EQ(manager.udpManager.GetReceiveBufferSize(), set);
}

TEST_F(Link, ClientWithNothingWaitingPrintsNothingAndKeepsItsBackground) {
  ofBackground(200, 200, 200);
  start(false);
  EXPECT_EQ(frame(), "");
  ExpectBackground(200, 200, 200);
}

TEST_F(Link, ThreeWaitingRecordsGiveOneLineWithTheLast) {
  start(false);
  send(clrecord::EncodeRecord({10, 20, 30, 0}));
  send(clrecord::EncodeRecord({40, 50, 60, 0}));
  send(clrecord::EncodeRecord({70, 80, 90, 0}));
  settle(3);
  EXPECT_EQ(frame(), "got a packet ! 70 80 90 \n");
  ExpectBackground(70, 80, 90);
  EXPECT_EQ(manager.packet.red, 70);
  EXPECT_EQ(frame(), "");
}

// Two rooms on one machine: the same port, each its own group. A client shows only its own
// room's records, and a member of the other room's group beside it (a monitor, another
// instance) changes nothing: the system must not hand the client the groups its
// neighbours joined.
// Native only: qemu-user does not pass the option that keeps other groups out on.
TEST_F(Link, TwoRoomsOnOneMachineEachShowOnlyTheirOwnServersColourNativeOnly) {
  constexpr const char* kOtherGroup = "239.255.76.99";
#ifdef _WIN32
  // Winsock delivers a socket only the groups it joined; Wine's sockets are Linux's, with
  // no way through Winsock to ask for that, so under Wine the rooms do see each other.
  if (GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version")) {
    GTEST_SKIP() << "under Wine a socket takes in every group joined on the machine; Windows itself does not";
  }
#endif
  start(false);
  ASSERT_TRUE(manager.connected);
  networkManager otherRoom;
  otherRoom.options.overrides.ip = kOtherGroup;
  otherRoom.options.clockMs = manager.options.clockMs;
  {
    cltest::StdoutCapture quiet(2);
    cltest::StdoutOf([&] { otherRoom.setup(); });
  }
  ASSERT_TRUE(otherRoom.connected);
  const cltest::UdpPeer otherMonitor(cltest::MemberOf(kOtherGroup, kPort));
  ASSERT_TRUE(otherMonitor.ok()) << otherMonitor.error();

  // The other room's record goes last: a client that took it would show it.
  send(clrecord::EncodeRecord({1, 2, 3, 0}));
  ASSERT_TRUE(sender.send(kOtherGroup, kPort, clrecord::EncodeRecord({9, 9, 9, 0})));
  settle(1);
  ASSERT_TRUE(otherMonitor.take(1));
  EXPECT_EQ(frame(), "got a packet ! 1 2 3 \n");
  EXPECT_EQ(cltest::StdoutOf([&] { otherRoom.update(); }), "got a packet ! 9 9 9 \n");

  // Only the other room's server sends: this room's screen keeps its colour.
  ASSERT_TRUE(sender.send(kOtherGroup, kPort, clrecord::EncodeRecord({7, 7, 7, 0})));
  ASSERT_TRUE(otherMonitor.take(1));
  usleep(2000);
  EXPECT_EQ(frame(), "");
  EXPECT_EQ(manager.packet.red, 1);
  EXPECT_EQ(cltest::StdoutOf([&] { otherRoom.update(); }), "got a packet ! 7 7 7 \n");
}

// A datagram that is no record is dropped and the drain goes on: the record behind it shows
// in the same frame, and the bad datagram itself is never applied.
struct BadDatagram {
  const char* name;
  size_t size;
  int count;  // how many of them stand before the record
};
void PrintTo(const BadDatagram& d, std::ostream* os) { *os << d.name; }
class LinkBadDatagram : public Link, public ::testing::WithParamInterface<BadDatagram> {};

TEST_P(LinkBadDatagram, IsDroppedAndTheRecordBehindItShowsInTheSameFrame) {
  start(false);
  ofBackground(200, 200, 200);
  const cltest::Bytes bad(GetParam().size, 0x11);
  for (int i = 0; i < GetParam().count; ++i) send(bad);
  send(clrecord::EncodeRecord({5, 6, 7, 0}));
  settle(GetParam().count + 1);
  EXPECT_EQ(frame(), "got a packet ! 5 6 7 \n");
  ExpectBackground(5, 6, 7);
  EXPECT_EQ(frame(), "");
}

INSTANTIATE_TEST_SUITE_P(Datagrams, LinkBadDatagram,
                         ::testing::Values(BadDatagram{"Empty", 0, 1}, BadDatagram{"TwentyBytes", 20, 1},
                                           BadDatagram{"FullSize", 1472, 1}, BadDatagram{"FiftyEmpty", 0, 50},
                                           BadDatagram{"FiftyOverlong", 17, 50}),
                         [](const auto& info) { return std::string(info.param.name); });

// What the drain's receives give, scripted: a stand-in for the socket's queue
// (networkManager::receiveThrough), for the cases a real socket cannot show on demand.
struct Queued {
  int result;                 // Receive's answer: bytes, -1 or -2
  bool tooLong = false;       // with -1: an overlong datagram rather than a failure
  const char* from = "127.0.0.1";
  uint16_t port = 40001;
  networkPacket record = {};  // the bytes, when result > 0
  uint32_t counter = 0;
};
struct Script {
  std::vector<Queued> queue;
  size_t next = 0;
  bool neverDry = false;  // past its end, the last entry again and again
  long reads = 0;
};
Script script;

int ScriptedReceive(ofxUDPManager* socket, char* buffer, int length) {
  ++script.reads;
  if (script.next >= script.queue.size() && (!script.neverDry || script.queue.empty())) return -2;
  const Queued& q = script.queue[std::min(script.next, script.queue.size() - 1)];
  ++script.next;
  std::memset(buffer, 0, static_cast<size_t>(length));
  socket->m_bTooLong = q.result == -1 && q.tooLong;
  if (q.result >= 0 || socket->m_bTooLong) {
    clnet::ParseIPv4(q.from, &socket->m_remoteAddr.address);
    socket->m_remoteAddr.port = q.port;
  }
  if (q.result > 0) {
    unsigned char bytes[clrecord::kRecordSize];
    clrecord::EncodeRecord(q.record, bytes);
    clrecord::StoreCounter(bytes, q.counter);
    std::memcpy(buffer, bytes, static_cast<size_t>(std::min(q.result, length)));
  }
  return q.result;
}

Queued Record(int red, uint32_t counter = 0, const char* from = "127.0.0.1", uint16_t port = 40001) {
  Queued q{16};
  q.record = {red, 0, 0, 0};
  q.counter = counter;
  q.from = from;
  q.port = port;
  return q;
}
Queued Empty(const char* from = "127.0.0.1") {
  Queued q{0};
  q.from = from;
  return q;
}
Queued Overlong(const char* from = "127.0.0.1") {
  Queued q{-1, true};
  q.from = from;
  return q;
}
const Queued kFailure{-1, false};

class ScriptedLink : public Link {
 protected:
  void startScripted(std::vector<Queued> queue, bool neverDry = false) {
    start(false);
    ASSERT_TRUE(manager.connected);
    script = Script{std::move(queue), 0, neverDry, 0};
    manager.options.receiveThrough = ScriptedReceive;
  }
  void TearDown() override { script = Script{}; }
};

// Nothing waiting and a failed receive end the drain; junk does not.
struct DrainCase {
  const char* name;
  std::vector<Queued> queue;
  std::vector<const char*> frames;  // what each frame prints
};
void PrintTo(const DrainCase& c, std::ostream* os) { *os << c.name; }
class DrainEnds : public ScriptedLink, public ::testing::WithParamInterface<DrainCase> {};

TEST_P(DrainEnds, WhereNothingIsWaitingOrAReceiveFails) {
  startScripted(GetParam().queue);
  for (size_t i = 0; i < GetParam().frames.size(); ++i) {
    EXPECT_EQ(frame(), GetParam().frames[i]) << "frame " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Queues, DrainEnds,
    ::testing::Values(
        DrainCase{"JunkBetweenRecords", {Record(1), Empty(), Overlong(), Record(2), Empty()},
                  {"got a packet ! 2 0 0 \n", ""}},
        DrainCase{"FailureEndsIt", {Record(1), kFailure, Record(2)}, {"got a packet ! 1 0 0 \n", "got a packet ! 2 0 0 \n"}},
        DrainCase{"FailureFirst", {kFailure, Record(3)}, {"", "got a packet ! 3 0 0 \n", ""}},
        DrainCase{"OnlyJunk", {Empty(), Overlong(), Empty()}, {"", ""}}),
    [](const auto& info) { return std::string(info.param.name); });

// A receive that never runs dry (senders faster than the reads): the frame still ends, after
// at most the reads its queue could hold, and applies the last record read.
TEST_F(ScriptedLink, AFloodThatNeverRunsDryStillEndsEveryFrame) {
  startScripted({Record(9)}, true);
  const long limit = manager.udpManager.GetReceiveBufferSize() / 256 + 1;
  ASSERT_GT(limit, 1);
  for (int i = 0; i < 3; ++i) {
    script.reads = 0;
    EXPECT_EQ(frame(), "got a packet ! 9 0 0 \n") << "frame " << i;
    EXPECT_GE(script.reads, 64) << "frame " << i;
    EXPECT_LE(script.reads, std::max(limit, 64L)) << "frame " << i;
  }
  // Junk that never runs dry ends the frame as well.
  script = Script{{Empty()}, 0, true, 0};
  EXPECT_EQ(frame(), "");
  EXPECT_LE(script.reads, std::max(limit, 64L));
}

// With a server chosen, every datagram from another sender is ignored and counted, junk
// included; the server's record behind them applies in the same frame.
TEST_F(ScriptedLink, TheSenderCheckCoversEveryDatagram) {
  manager.options.serverOverride = "127.0.0.1";
  startScripted({Empty("127.0.0.2"), Record(8, 0, "127.0.0.2"), Overlong("127.0.0.2"), Record(1)});
  EXPECT_EQ(framesAfter(16), "got a packet ! 1 0 0 \n");
  EXPECT_EQ(framesAfter(1000, 4), "");
  EXPECT_EQ(said("no more records from other senders; 3 were ignored\n"), 1u) << errors;
}

// Records lost, by the counters of the sender followed: another server's records between
// them count nothing, and a record that comes late within the reorder window adds nothing.
struct LossCase {
  const char* name;
  std::vector<Queued> queue;
  uint64_t lost;
};
void PrintTo(const LossCase& c, std::ostream* os) { *os << c.name; }
class RecordsLost : public ScriptedLink, public ::testing::WithParamInterface<LossCase> {};

TEST_P(RecordsLost, CountGapsOfTheFollowedSender) {
  startScripted(GetParam().queue);
  for (int i = 0; i < 4; ++i) frame();
  ASSERT_EQ(script.next, GetParam().queue.size()) << "the script was not read to its end";
  EXPECT_EQ(manager.recordsLost(), GetParam().lost);
}

std::vector<Queued> Counters(uint32_t from, uint32_t to) {
  std::vector<Queued> q;
  for (uint32_t c = from; c <= to; ++c) q.push_back(Record(1, c));
  return q;
}
std::vector<Queued> Then(std::vector<Queued> a, const std::vector<Queued>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

INSTANTIATE_TEST_SUITE_P(
    Counters, RecordsLost,
    ::testing::Values(
        LossCase{"TwoServersGapsOfTheFollowed",
                 {Record(1, 0), Record(2, 1000, "127.0.0.2"), Record(1, 1), Record(2, 1001, "127.0.0.2"), Record(1, 4),
                  Record(2, 1002, "127.0.0.2"), Record(1, 5)},
                 2},
        LossCase{"LateAtTheEdgeOfTheWindow", Then(Counters(0, 100), {Record(1, 36), Record(1, 101)}), 0},
        LossCase{"GapThenLate", Then(Counters(0, 10), {Record(1, 13), Record(1, 12), Record(1, 14)}), 2}),
    [](const auto& info) { return std::string(info.param.name); });

struct ShortCase {
  const char* name;
  std::vector<unsigned char> bytes;
  const char* line;
  int r, g, b;
};
void PrintTo(const ShortCase& c, std::ostream* os) { *os << c.name; }
class LinkRecordBytes : public Link, public ::testing::WithParamInterface<ShortCase> {};

TEST_P(LinkRecordBytes, AppliesTheRecordAsSentUnclamped) {
  start(false);
  send(GetParam().bytes);
  settle(1);
  EXPECT_EQ(frame(), GetParam().line);
  ExpectBackground(GetParam().r, GetParam().g, GetParam().b);
}

INSTANTIATE_TEST_SUITE_P(
    Records, LinkRecordBytes,
    ::testing::Values(
        // Four bytes: the missing ones read as zero.
        ShortCase{"FourBytes", {0xC8, 0, 0, 0}, "got a packet ! 200 0 0 \n", 200, 0, 0},
        // Negative and above-range components pass through unchanged.
        ShortCase{"NegativeAndAboveRange", {0xFD, 0xFF, 0xFF, 0xFF, 0x2C, 0x01, 0, 0, 1, 0, 0, 0, 9, 9, 9, 9}, "got a packet ! -3 300 1 \n", -3,
                  300, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Link, ReservedBytesMakeNoDifference) {
  start(false);
  send(clrecord::EncodeRecord({1, 2, 3, 0}));
  settle(1);
  const std::string first = frame();
  const float before[3] = {ofBgColorPtr()[0], ofBgColorPtr()[1], ofBgColorPtr()[2]};
  send(clrecord::EncodeRecord({1, 2, 3, -123456}));
  settle(1);
  EXPECT_EQ(frame(), first);
  EXPECT_EQ(ofBgColorPtr()[0], before[0]);
  EXPECT_EQ(ofBgColorPtr()[1], before[1]);
  EXPECT_EQ(ofBgColorPtr()[2], before[2]);
}

TEST_F(Link, ClientThatCannotJoinRetriesEveryFrameFromAFreshSocket) {
  // 0.0.0.0 binds but is no group: the join fails. Each retry starts from a fresh socket,
  // so none of them fails at its bind step.
  start(false, "0.0.0.0");
  EXPECT_FALSE(manager.connected);
  const std::string trying = "---------- trying to bind --------- \n";
  ASSERT_GE(setupOutput.size(), trying.size());
  EXPECT_EQ(setupOutput.substr(setupOutput.size() - trying.size()), trying) << "the join failure prints nothing";
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(frame(), trying) << "frame " << i;
  }
  EXPECT_FALSE(manager.connected);
}

#ifndef _WIN32
// The route is changed with Linux's ip, which the Windows pass cannot start from its test.

// A machine that starts the program before its network is up: no route to the group, so
// the join fails; once the route is there the next attempt joins.
TEST_F(Link, ClientWithoutARouteJoinsOnceTheRouteIsAdded) {
  ASSERT_EQ(cltest::Run({"ip", "route", "del", "224.0.0.0/4", "dev", "lo"}), 0);
  start(false);
  EXPECT_FALSE(manager.connected);
  const std::string trying = "---------- trying to bind --------- \n";
  EXPECT_EQ(frame(), trying);
  EXPECT_EQ(frame(), trying);
  ASSERT_EQ(cltest::Run({"ip", "route", "add", "224.0.0.0/4", "dev", "lo"}), 0);
  EXPECT_EQ(frame(), trying + "bound \n");
  ASSERT_TRUE(manager.connected);
  EXPECT_EQ(said("the client cannot open its socket on 239.255.76.67:20290 (join group: No such device); it tries "
                 "again every frame"),
            1u)
      << errors;
  EXPECT_EQ(said("the client's socket is open on 239.255.76.67:20290, after 3 failed attempts"), 1u) << errors;
  send(clrecord::EncodeRecord({5, 6, 7, 0}));
  settle(1);
  EXPECT_EQ(frame(), "got a packet ! 5 6 7 \n");
}

TEST_F(Link, ServerWithoutARouteConnectsOnceTheRouteIsAdded) {
  ASSERT_EQ(cltest::Run({"ip", "route", "del", "224.0.0.0/4", "dev", "lo"}), 0);
  start(true);
  ASSERT_TRUE(manager.connected) << "a destination needs no route";
  manager.packet.red = 9;
  EXPECT_EQ(framesAfter(16, 3), "");  // the sends fail; the server goes on
  EXPECT_EQ(said("records cannot be sent to 239.255.76.67:20290 (send: Network is unreachable)"), 1u) << errors;
  ASSERT_EQ(cltest::Run({"ip", "route", "add", "224.0.0.0/4", "dev", "lo"}), 0);
  const cltest::UdpPeer listener(cltest::MemberOf(kGroup, kPort));
  ASSERT_TRUE(listener.ok()) << listener.error();
  EXPECT_EQ(frame(), "");
  const cltest::Bytes got = listener.next();
  ASSERT_EQ(got.size(), 16u);
  EXPECT_EQ(got[0], 9);
  // The end is told once the sends have gone out for a while.
  EXPECT_EQ(said("records go out to"), 0u) << errors;
  EXPECT_EQ(framesAfter(1000, 3), "");
  EXPECT_EQ(said("records go out to 239.255.76.67:20290 again; 3 could not be sent"), 1u) << errors;
}

// The reason a send fails changes while the sends keep failing: said once per reason.
TEST_F(Link, ServerSaysANewReasonWhenItsSendsFailOtherwise) {
  ASSERT_EQ(cltest::Run({"ip", "route", "del", "224.0.0.0/4", "dev", "lo"}), 0);
  start(true);
  ASSERT_TRUE(manager.connected);
  EXPECT_EQ(framesAfter(16, 3), "");
  ASSERT_EQ(cltest::Run({"ip", "route", "add", "prohibit", "224.0.0.0/4"}), 0);
  EXPECT_EQ(framesAfter(16, 3), "");
  ASSERT_EQ(cltest::Run({"ip", "route", "replace", "224.0.0.0/4", "dev", "lo"}), 0);
  EXPECT_EQ(framesAfter(1000, 3), "");
  EXPECT_EQ(said("records cannot be sent to 239.255.76.67:20290 (send: Network is unreachable)"), 1u) << errors;
  EXPECT_EQ(said("records still cannot be sent to 239.255.76.67:20290, now for another reason (send: Permission "
                 "denied)"),
            1u)
      << errors;
  EXPECT_EQ(said("records still cannot"), 1u) << errors;
  EXPECT_EQ(said("records go out to 239.255.76.67:20290 again; 6 could not be sent"), 1u) << errors;
}

#endif

// Records stop: after 2.5 s the client says so, once; it says so again when they come back.
// Standard output is only the record lines.
TEST_F(Link, ClientSaysOnceWhenRecordsStopAndWhenTheyComeBack) {
  start(false);
  const cltest::UdpPeer server(SenderFrom(40001));
  ASSERT_TRUE(server.ok()) << server.error();
  ASSERT_TRUE(server.send(kGroup, kPort, clrecord::EncodeRecord({1, 2, 3, 0})));
  settle(1);
  EXPECT_EQ(frame(), "got a packet ! 1 2 3 \n");
  EXPECT_EQ(framesAfter(100, 24), "");
  EXPECT_EQ(said("no record"), 0u) << "said before 2.5 s: " << errors;
  EXPECT_EQ(framesAfter(100, 20), "");
  EXPECT_EQ(said("no record for 2.5 s on 239.255.76.67:20290 (the last came from " + NameOf(40001) + ")"), 1u)
      << errors;
  ASSERT_TRUE(server.send(kGroup, kPort, clrecord::EncodeRecord({4, 5, 6, 0})));
  settle(1);
  EXPECT_EQ(framesAfter(16), "got a packet ! 4 5 6 \n");
  EXPECT_EQ(said("records again on 239.255.76.67:20290 from " + NameOf(40001) + ", after 4.4 s without"), 1u)
      << errors;
  EXPECT_EQ(said("no record"), 1u) << errors;
}

// A client whose membership went away (as when its interface is deleted and made again)
// gets it back by itself once nothing has come for 2.5 s.
TEST_F(Link, SilentClientRenewsItsMembership) {
  start(false);
  ASSERT_TRUE(manager.connected);
  // No other member on the host: a socket bound to the port would get the group's records
  // through another socket's membership.
  witness_.reset();
  ASSERT_TRUE(clnet::LeaveGroup(manager.udpManager.m_sock, clnet::ParseDottedDecimal(kGroup),
                                 clnet::Ipv4Address::Any()));
  send(clrecord::EncodeRecord({7, 7, 7, 0}));
  usleep(50000);
  EXPECT_EQ(framesAfter(100, 20), "") << "a record came without the membership";
  EXPECT_EQ(framesAfter(100, 10), "");  // 3 s without a record: renewed
  send(clrecord::EncodeRecord({8, 8, 8, 0}));
  usleep(50000);
  EXPECT_EQ(frame(), "got a packet ! 8 8 8 \n");
}

// The renewal waits for 2.5 s of silence counted from the last record, not from the bind.
// One record per frame, so that a record taken in through an early renewal shows ahead of
// the one sent after the renewal, however late it was delivered.
TEST_F(Link, SilentClientRenewsItsMembershipAfterTwoAndAHalfSecondsWithoutARecord) {
  start(false);
  ASSERT_TRUE(manager.connected);
  manager.options.drainLimit = 1;
  send(clrecord::EncodeRecord({1, 1, 1, 0}));
  settle(1);
  EXPECT_EQ(framesAfter(1000), "got a packet ! 1 1 1 \n");
  witness_.reset();
  ASSERT_TRUE(clnet::LeaveGroup(manager.udpManager.m_sock, clnet::ParseDottedDecimal(kGroup),
                                 clnet::Ipv4Address::Any()));
  EXPECT_EQ(framesAfter(100, 24), "");  // 2.4 s without a record
  send(clrecord::EncodeRecord({7, 7, 7, 0}));
  usleep(20000);
  EXPECT_EQ(frame(), "") << "renewed before 2.5 s without a record";
  EXPECT_EQ(framesAfter(100), "");  // 2.5 s: renewed
  send(clrecord::EncodeRecord({8, 8, 8, 0}));
  std::string line;
  for (int i = 0; i < 5000 && line.empty(); ++i) {
    line = frame();
    if (line.empty()) usleep(1000);
  }
  EXPECT_EQ(line, "got a packet ! 8 8 8 \n");
}

// Two senders that both stop: the condition ends by itself, without a record to end it.
TEST_F(Link, ClientSaysOnceWhenBothOfTwoSendersStop) {
  start(false);
  const cltest::UdpPeer one(SenderFrom(40001)), other(SenderFrom(40002));
  ASSERT_TRUE(one.ok() && other.ok()) << one.error() << other.error();
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(one.send(kGroup, kPort, clrecord::EncodeRecord({1, 1, 1, 0})));
    ASSERT_TRUE(other.send(kGroup, kPort, clrecord::EncodeRecord({2, 2, 2, 0})));
    settle(2);
    EXPECT_EQ(framesAfter(16), "got a packet ! 2 2 2 \n");
  }
  ASSERT_EQ(said("records from two senders on 239.255.76.67:20290"), 1u) << errors;
  EXPECT_EQ(framesAfter(3000), "");
  EXPECT_EQ(said("records from one sender again on 239.255.76.67:20290: "), 1u) << errors;
  EXPECT_EQ(framesAfter(100, 5), "");
  EXPECT_EQ(said("records from one sender again"), 1u) << errors;
  EXPECT_EQ(said("records from two senders"), 1u) << errors;
}

// Two senders on the group: named once, both of them; once one stops, the other is named.
TEST_F(Link, ClientNamesASecondSenderOnceAndSaysWhenOneIsLeft) {
  start(false);
  const cltest::UdpPeer one(SenderFrom(40001)), other(SenderFrom(40002));
  ASSERT_TRUE(one.ok() && other.ok()) << one.error() << other.error();
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(one.send(kGroup, kPort, clrecord::EncodeRecord({1, 1, 1, 0})));
    ASSERT_TRUE(other.send(kGroup, kPort, clrecord::EncodeRecord({2, 2, 2, 0})));
    settle(2);
    EXPECT_EQ(framesAfter(16), "got a packet ! 2 2 2 \n");
  }
  EXPECT_EQ(said("records from two senders on 239.255.76.67:20290: " + NameOf(40001) + " and " + NameOf(40002) +
                 "; run one server only"),
            1u)
      << errors;
  for (int i = 0; i < 30; ++i) {
    ASSERT_TRUE(other.send(kGroup, kPort, clrecord::EncodeRecord({2, 2, 2, 0})));
    settle(1);
    EXPECT_EQ(framesAfter(100), "got a packet ! 2 2 2 \n");
  }
  EXPECT_EQ(said("records from one sender again on 239.255.76.67:20290: " + NameOf(40002)), 1u) << errors;
  EXPECT_EQ(said("records from two senders"), 1u) << errors;
}

#ifndef _WIN32  // Winsock binds no socket to a group address, which the group's witness needs
// A client with the server chosen: records sent straight to its port by another host reach
// the socket whatever its membership, and are consumed and ignored; the server's records
// behind them are applied in the same frame. Told once when they start and once when
// they stop, and no "two senders" line for them.
TEST_F(Link, ClientWithTheServerChosenIgnoresAnotherSendersRecords) {
  manager.options.serverOverride = "127.0.0.1";
  start(false);
  ASSERT_TRUE(manager.connected);
  EXPECT_EQ(manager.choices.serverAddress, "127.0.0.1");
  // Only the client may hold the port on 127.0.0.1, so that the straight datagrams reach
  // it; a member bound to the group address sees the group's datagrams alone.
  witness_.reset();
  cltest::UdpPeerOptions onGroup = cltest::MemberOf(kGroup, kPort);
  onGroup.local = kGroup;
  const cltest::UdpPeer groupWitness(onGroup);
  cltest::UdpPeerOptions from2 = cltest::SenderOn("127.0.0.2");
  from2.port = 40003;
  const cltest::UdpPeer stranger(from2);
  ASSERT_TRUE(groupWitness.ok() && stranger.ok()) << groupWitness.error() << stranger.error();
  const auto strangerSends = [&](const networkPacket& record) {
    ASSERT_TRUE(stranger.send("127.0.0.1", kPort, clrecord::EncodeRecord(record)));
    ASSERT_EQ(clnet::WaitReadableMs(manager.udpManager.m_sock, 5000), clnet::Readiness::kReady);
  };

  strangerSends({9, 9, 9, 0});
  send(clrecord::EncodeRecord({1, 2, 3, 0}));
  ASSERT_FALSE(groupWitness.next().empty());
  EXPECT_EQ(framesAfter(16), "got a packet ! 1 2 3 \n");
  strangerSends({8, 8, 8, 0});
  EXPECT_EQ(framesAfter(16), "");
  ExpectBackground(1, 2, 3);
  EXPECT_EQ(said("records from 127.0.0.2:40003 are not from the server 127.0.0.1 and are ignored\n"), 1u) << errors;
  EXPECT_EQ(framesAfter(1000, 3), "");
  EXPECT_EQ(said("no more records from other senders; 2 were ignored\n"), 1u) << errors;
  EXPECT_EQ(framesAfter(1000, 3), "");
  EXPECT_EQ(said("are ignored"), 1u) << errors;
  EXPECT_EQ(said("no more records from other senders"), 1u) << errors;
  EXPECT_EQ(said("two senders"), 0u) << errors;
}
#endif

// Which server a client follows: --server-address wins over the network file's <server>;
// a text in the file that is no address chooses none.
struct ServerChoice {
  const char* name;
  const char* element;   // the text of <server>; nullptr: no element
  const char* override;  // --server-address; "" without it
  const char* chosen;
};
void PrintTo(const ServerChoice& c, std::ostream* os) { *os << c.name; }

class ChosenServer : public LoadIdSettings, public ::testing::WithParamInterface<ServerChoice> {};

TEST_P(ChosenServer, ComesFromTheOptionOrTheFile) {
  std::string elements = "        <ip>239.0.0.1</ip>\n        <port>9000</port>\n";
  if (GetParam().element) elements += std::string("        <server>") + GetParam().element + "</server>\n";
  work.writeRole(RoleFileOf("0"));
  work.writeNetwork(cltest::NetworkFileWith(elements));
  manager.options.serverOverride = GetParam().override;
  cltest::StdoutCapture errors(2);
  EXPECT_EQ(load(), cltest::Banner("239.0.0.1", 9000, false));
  EXPECT_EQ(manager.choices.serverAddress, GetParam().chosen);
}

INSTANTIATE_TEST_SUITE_P(Sources, ChosenServer,
                         ::testing::Values(ServerChoice{"Neither", nullptr, "", ""},
                                           ServerChoice{"File", "198.51.100.10", "", "198.51.100.10"},
                                           ServerChoice{"Option", nullptr, "198.51.100.12", "198.51.100.12"},
                                           ServerChoice{"OptionWins", "198.51.100.10", "198.51.100.12", "198.51.100.12"},
                                           ServerChoice{"FileTextNoAddress", "server-1", "", ""}),
                         [](const ::testing::TestParamInfo<ServerChoice>& info) { return std::string(info.param.name); });

#ifndef _WIN32
// A link too slow for the records (Linux's tc): the server's send never waits for room;
// what cannot go out is dropped and told once.
TEST_F(Link, ServerOnACongestedLinkDropsRecordsWithoutWaiting) {
  ASSERT_EQ(cltest::Run({"tc", "qdisc", "add", "dev", "lo", "root", "tbf", "rate", "1kbit", "burst", "1600", "limit",
                         "1000000"}),
            0);
  start(true);
  ASSERT_TRUE(manager.connected);
  // Far more than the send buffer holds; a send that waited would hang here for minutes.
  for (int i = 0; i < 20000; ++i) EXPECT_EQ(framesAfter(1), "") << "frame " << i;
  EXPECT_EQ(said("the network takes records slower than the server sends them; records to 239.255.76.67:20290 are "
                 "dropped while the send queue is full"),
            1u)
      << errors;
}

// A queueing discipline that drops what it cannot hold, while every send is taken: the
// server still hears of the drops and says so.
TEST_F(Link, ServerWhoseInterfaceDropsRecordsSaysSo) {
  ASSERT_EQ(cltest::Run({"tc", "qdisc", "add", "dev", "lo", "root", "tbf", "rate", "1kbit", "burst", "1600", "limit",
                         "1600"}),
            0);
  start(true);
  ASSERT_TRUE(manager.connected);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(framesAfter(1), "") << "frame " << i;
  EXPECT_EQ(said("the network takes records slower than the server sends them; records to 239.255.76.67:20290 are "
                 "dropped while the send queue is full"),
            1u)
      << errors;
}
#endif

TEST_F(Link, ServerSendsTheFrameRecordWithACountInTheReservedBytes) {
  ASSERT_TRUE(witness().ok());
  start(true);
  ASSERT_TRUE(manager.connected);
  EXPECT_NE(setupOutput.find(cltest::Banner(kGroup, kPort, true) + "conneted \n"), std::string::npos) << setupOutput;
  for (uint32_t n = 0; n < 3; ++n) {
    manager.packet.red = static_cast<int>(n);
    manager.packet.green = -45;
    manager.packet.blue = 190;
    EXPECT_EQ(frame(), "");
    const cltest::Bytes got = witness().next();
    ASSERT_EQ(got.size(), 16u);
    int32_t v[3];
    uint32_t count;
    std::memcpy(v, got.data(), 12);
    std::memcpy(&count, got.data() + 12, 4);
    EXPECT_EQ(v[0], static_cast<int32_t>(n));
    EXPECT_EQ(v[1], -45);
    EXPECT_EQ(v[2], 190);
    EXPECT_EQ(count, n);
  }
}

TEST_F(Link, ServerWhoseFirstAttemptsFailConnectsLaterAndSendsFromTheNextFrame) {
  // A socket that holds the port without address reuse keeps the server from binding.
  cltest::UdpPeer blocker(cltest::HolderOf(kPort, false));
  ASSERT_TRUE(blocker.ok()) << blocker.error();

  start(true);
  EXPECT_FALSE(manager.connected);
  EXPECT_EQ(setupOutput.find("conneted"), std::string::npos);
  EXPECT_EQ(frame(), "");  // frame 1: fails again, silently
  blocker.close();

  const cltest::UdpPeer listener(cltest::MemberOf(kGroup, kPort));
  ASSERT_TRUE(listener.ok()) << listener.error();
  manager.packet.red = 2;
  EXPECT_EQ(frame(), "conneted \n");  // frame 2: opens, sends nothing yet
  EXPECT_TRUE(listener.next(200).empty());
  manager.packet.red = 3;
  EXPECT_EQ(frame(), "");  // frame 3: the first record goes out
  const cltest::Bytes got = listener.next();
  ASSERT_EQ(got.size(), 16u);
  EXPECT_EQ(got[0], 3);
}

TEST_F(Link, OneFrameReadsAtMostItsDrainLimitAndAppliesTheLastRead) {
  start(false);
  manager.options.drainLimit = 4;
  for (int i = 1; i <= 10; ++i) send(clrecord::EncodeRecord({i, 0, 0, 0}));
  settle(10);
  EXPECT_EQ(frame(), "got a packet ! 4 0 0 \n");
  EXPECT_EQ(frame(), "got a packet ! 8 0 0 \n");
  EXPECT_EQ(frame(), "got a packet ! 10 0 0 \n");
  EXPECT_EQ(frame(), "");
}

TEST_F(Link, TheDefaultDrainLimitReadsAFullQueueInOneFrame) {
  start(false);
  // Far more than the receive buffer holds: the queue fills and the rest is dropped.
  for (int i = 1; i <= 5000; ++i) send(clrecord::EncodeRecord({i, 0, 0, 0}));
  usleep(50000);
  const std::string line = frame();
  EXPECT_EQ(line.rfind("got a packet ! ", 0), 0u) << line;
  EXPECT_EQ(frame(), "") << "records were left behind after the first frame";
}

// ---------------------------------------------------------------------------------------

using cltest::StdoutOf;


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
  EXPECT_EQ(manager.choices.multicastInterface, "127.0.0.1");
}

TEST_F(InterfaceSetting, WithoutTheElementNothingChanges) {
  configure(false, "");
  EXPECT_EQ(StdoutOf([&] { manager.loadIdSettings(); }), cltest::Banner(kGroup, kPort, false));
  EXPECT_EQ(manager.choices.multicastInterface, "");
  EXPECT_FALSE(manager.udpManager.m_bMulticastIfSet);
}

// Both roles open their socket on loopback's address, the one card of this namespace.
// Native only: qemu-user does not pass IP_MULTICAST_IF on.
TEST_F(InterfaceSetting, BothRolesOpenOnALocalInterfaceNativeOnly) {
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
