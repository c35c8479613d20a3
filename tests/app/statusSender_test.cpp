// The status reports of an instance: when they go out, what they say of the link, and what
// standard error and standard output see. The clock is the link's, set by the test; a
// member of the status group on loopback reads every report.
#include "statusSender.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "linkKey.h"
#include "linkSettings.h"
#include "networkPacket.h"
#include "process.h"
#include "stdout_capture.h"
#include "udp_peer.h"

namespace {

constexpr char kLinkGroup[] = "239.12.34.61";
constexpr uint16_t kLinkPort = 12061;
constexpr char kStatusGroup[] = "239.12.34.62";
constexpr int kStatusPort = 12062;

int64_t g_now = 0;
int64_t TestClock() { return g_now; }

clstatus::senderSettings Settings() {
  clstatus::senderSettings s;
  s.group = kStatusGroup;
  s.port = kStatusPort;
  s.name = "screen-3";
  s.id = "00112233445566ff";
  return s;
}

// A link of either role on the test's clock, its socket opened as setup would; standard
// output (its console lines) thrown away.
class StatusReports : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(listener_.ok()) << listener_.error();
    ASSERT_TRUE(sender_.ok()) << sender_.error();
    g_now = 1000000;
    link_.options.clockMs = TestClock;
  }
  void Open(bool server, const std::string& card = "") {
    cltest::QuietStdout quiet;
    link_.amServer = server;
    link_.ip = kLinkGroup;
    link_.portNum = kLinkPort;
    link_.choices.multicastInterface = card;
    if (server) {
      link_.connect();
    } else {
      link_.bind();
    }
  }
  // Frames of `stepMs` each for `ms`, as the program runs them.
  void Run(clstatus::statusSender& status, int64_t ms, int64_t stepMs = 10) {
    cltest::QuietStdout quiet;
    for (int64_t t = 0; t < ms; t += stepMs) {
      g_now += stepMs;
      link_.update();
      status.frame(link_);
    }
  }
  // A record numbered `counter` to the link's group, and the frame that takes it in.
  void Feed(clstatus::statusSender& status, int32_t red, uint32_t counter) {
    networkPacket record{red, 20, 30, static_cast<int32_t>(counter)};
    ASSERT_TRUE(sender_.send(kLinkGroup, kLinkPort, clrecord::EncodeRecord(record)));
    ASSERT_EQ(clnet::WaitReadableMs(link_.udpManager.m_sock, 5000), clnet::Readiness::kReady);
    Run(status, 10);
  }
  // Every report waiting now, decoded; a datagram that is no report fails the test.
  std::vector<clstatus::Report> Reports() {
    std::vector<clstatus::Report> out;
    cltest::Bytes bytes;
    while (listener_.receive(&bytes, 200)) {
      clstatus::Report r;
      EXPECT_TRUE(clstatus::DecodeReport(reinterpret_cast<const char*>(bytes.data()), bytes.size(), &r))
          << std::string(bytes.begin(), bytes.end());
      out.push_back(r);
    }
    return out;
  }

  networkManager link_;
  cltest::UdpPeer listener_{cltest::MemberOf(kStatusGroup, kStatusPort)};
  cltest::UdpPeer sender_{cltest::SenderOn()};
};

// Loopback's address has too narrow a scope for a group: only with the card chosen does the
// system send from it (without, the report's address is empty here).
// Native only: the address is checked through a chosen card, which qemu-user does not pass on.
TEST_F(StatusReports, ClientSaysWhoAndWhereAtOnceThenEverySecondNativeOnly) {
  Open(false, "127.0.0.1");
  ASSERT_TRUE(link_.connected);
  clstatus::statusSender status(Settings());
  status.start(link_);
  Run(status, 3005);
  const std::vector<clstatus::Report> reports = Reports();
  ASSERT_EQ(reports.size(), 4u);  // at 0, 1, 2 and 3 s
  for (size_t i = 0; i < reports.size(); ++i) {
    const clstatus::Report& r = reports[i];
    EXPECT_EQ(r.sequence, i);
    EXPECT_EQ(r.name, "screen-3");
    EXPECT_EQ(r.address, "127.0.0.1");
    EXPECT_EQ(r.programVersion, COLOURLINK_VERSION);
    EXPECT_EQ(r.platform, clstatus::ThisPlatform());
    EXPECT_FALSE(r.server);
    EXPECT_EQ(r.group, kLinkGroup);
    EXPECT_EQ(r.port, kLinkPort);
    EXPECT_EQ(r.interfaceText, "127.0.0.1");
    EXPECT_EQ(r.state, clstatus::State::neverReceived);
    EXPECT_FALSE(r.hasColour);
    EXPECT_FALSE(r.hasCounter);
    EXPECT_DOUBLE_EQ(r.uptimeSeconds, static_cast<double>(i));
    EXPECT_DOUBLE_EQ(r.silentSeconds, static_cast<double>(i));
    EXPECT_EQ(r.senders, 0);
  }
  EXPECT_NEAR(reports[3].framesPerSecond, 100.0, 0.5);  // a frame each 10 ms
  EXPECT_EQ(status.reportsSent(), 4u);
}

// A change of state goes out at once, but never within kLeastGapMs of the last report.
struct ChangeCase {
  int64_t recordAtMs;                 // after the first report
  std::vector<int64_t> reportsAtMs;   // every report in the first 1.5 s
};

void PrintTo(const ChangeCase& c, std::ostream* os) { *os << "first record at " << c.recordAtMs << " ms"; }

class StateChange : public StatusReports, public testing::WithParamInterface<ChangeCase> {};

TEST_P(StateChange, GoesOutAtOnceAtMostFiveTimesASecond) {
  const ChangeCase& c = GetParam();
  Open(false);
  clstatus::statusSender status(Settings());
  status.start(link_);
  Run(status, c.recordAtMs - 10);
  Feed(status, 7, 0);
  Run(status, 1500 - c.recordAtMs);
  std::vector<int64_t> at;
  for (const clstatus::Report& r : Reports()) at.push_back(static_cast<int64_t>(r.uptimeSeconds * 1000 + 0.5));
  EXPECT_EQ(at, c.reportsAtMs);
}

INSTANTIATE_TEST_SUITE_P(Timing, StateChange,
                         testing::Values(ChangeCase{500, {0, 500, 1500}}, ChangeCase{50, {0, 200, 1200}},
                                         ChangeCase{1100, {0, 1000, 1200}}, ChangeCase{1300, {0, 1000, 1300}}));

TEST_F(StatusReports, ClientCountsGapsSendersAndRatesAndTellsSilence) {
  Open(false);
  clstatus::statusSender status(Settings());
  status.start(link_);
  // Counters 0, 1, 4 (two lost), 3 (late: no loss), then 10 (five lost).
  const uint32_t counters[] = {0, 1, 4, 3, 10};
  for (uint32_t counter : counters) Feed(status, static_cast<int32_t>(counter) + 100, counter);
  Run(status, 1200);  // the report at 1.2 s has the first whole second's rates
  std::vector<clstatus::Report> reports = Reports();
  ASSERT_GE(reports.size(), 2u);
  const clstatus::Report& following = reports.back();
  EXPECT_EQ(following.state, clstatus::State::following);
  EXPECT_TRUE(following.hasColour);
  EXPECT_EQ(following.red, 110);
  EXPECT_EQ(following.green, 20);
  EXPECT_EQ(following.blue, 30);
  EXPECT_TRUE(following.hasCounter);
  EXPECT_EQ(following.counter, 10u);
  EXPECT_EQ(following.recordsLost, 7u);
  EXPECT_EQ(following.senders, 1);
  EXPECT_NEAR(following.recordsPerSecond, 5.0, 0.1);

  // 2.5 s without a record: no-record, at once, with the seconds of silence.
  Run(status, 2500);
  reports = Reports();
  ASSERT_FALSE(reports.empty());
  bool toldSilence = false;
  for (const clstatus::Report& r : reports) {
    if (r.state != clstatus::State::noRecord) continue;
    toldSilence = true;
    EXPECT_GE(r.silentSeconds, 2.5);
    EXPECT_EQ(r.senders, 0);
    EXPECT_EQ(r.counter, 10u);
    break;
  }
  EXPECT_TRUE(toldSilence);
}

TEST_F(StatusReports, ServerSaysWhatItSends) {
  Open(true);
  ASSERT_TRUE(link_.connected);
  clstatus::statusSender status(Settings());
  status.start(link_);
  link_.packet = networkPacket{1, 2, 3, 0};
  Run(status, 1000);
  const std::vector<clstatus::Report> reports = Reports();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_TRUE(reports[0].server);
  EXPECT_EQ(reports[0].state, clstatus::State::sending);
  EXPECT_FALSE(reports[0].hasColour);  // nothing sent yet at setup
  const clstatus::Report& r = reports[1];
  EXPECT_EQ(r.state, clstatus::State::sending);
  EXPECT_TRUE(r.hasColour);
  EXPECT_EQ(r.red, 1);
  EXPECT_EQ(r.counter, link_.recordsSent() - 1);
  EXPECT_NEAR(r.recordsPerSecond, 100.0, 0.5);
  EXPECT_DOUBLE_EQ(r.silentSeconds, 0.0);
  EXPECT_EQ(r.detail, "");
}

// With the room's key each report carries its tag, under that key and no other; with a key
// named but refused none goes out at all rather than one without a tag.
class KeyedReports : public StatusReports, public testing::WithParamInterface<bool> {};

TEST_P(KeyedReports, WithTheRoomsKeyEveryReportIsTaggedAndARefusedKeySendsNone) {
  {
    const bool usable = GetParam();
    cltest::TempDir dir;
    const std::string path = dir.path() + "/room.key";
    std::string why;
    ASSERT_TRUE(clkey::MakeKeyFile(path, &why)) << why;
#ifndef _WIN32
    if (!usable) {
      ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    }
#else
    if (!usable) dir.write("room.key", "0011");  // too short
#endif
    cllink::LinkSettings settings;
    settings.amServer = true;
    settings.keyNamed = true;
    settings.keyPath = path;
    link_.keyed.load(settings);
    ASSERT_EQ(link_.keyed.refused(), !usable);
    Open(true);
    clstatus::statusSender status(Settings());
    status.start(link_);
    Run(status, 1000);
    clkey::Key room, other;
    if (usable) {
      ASSERT_TRUE(clkey::LoadKey(path, &room, &why)) << why;
    }
    unsigned char secret[clkey::kKeyBytes] = {1};
    other = clkey::Key(secret);
    cltest::Bytes bytes;
    int seen = 0;
    while (listener_.receive(&bytes, 200)) {
      ++seen;
      const char* data = reinterpret_cast<const char*>(bytes.data());
      std::size_t text = 0;
      EXPECT_EQ(clstatus::OpenKeyedReport(room, data, bytes.size(), &text), clstatus::KeyedRefusal::none);
      EXPECT_EQ(clstatus::OpenKeyedReport(other, data, bytes.size(), &text), clstatus::KeyedRefusal::badTag);
      clstatus::Report r;
      EXPECT_TRUE(clstatus::DecodeReport(data, bytes.size() - clstatus::kKeyedTrailerBytes, &r));
      EXPECT_EQ(r.instanceId, Settings().id);
    }
    EXPECT_EQ(seen, usable ? 2 : 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyedReports, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Usable" : "Refused");
                         });

// The group a report names is the address the link joined, in dotted decimal, however it
// was written: the monitor compares it with the server's.
// Native only: the client joins through a chosen card, which qemu-user does not pass on.
TEST_F(StatusReports, TheGroupIsReportedInDottedDecimalNativeOnly) {
  Open(false, "127.0.0.1");
  link_.ip = "0xef0c223d";  // 239.12.34.61, the same group
  {
    cltest::QuietStdout quiet;
    link_.bind();
  }
  ASSERT_TRUE(link_.connected);
  clstatus::statusSender status(Settings());
  status.start(link_);
  const std::vector<clstatus::Report> reports = Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].group, kLinkGroup);
}

#ifndef _WIN32  // Wine cannot report a datagram's time-to-live to the reader
// Reports stay on the local segment, as the records do.
// Native only: qemu-user does not hand a datagram's time-to-live to the reader.
TEST_F(StatusReports, ReportsLeaveWithATimeToLiveOfOneNativeOnly) {
  cltest::UdpPeerOptions reading = cltest::MemberOf(kStatusGroup, kStatusPort);
  reading.readTtl = true;
  const cltest::UdpPeer ttlReader(reading);
  ASSERT_TRUE(ttlReader.ok()) << ttlReader.error();
  Open(false, "127.0.0.1");
  clstatus::statusSender status(Settings());
  status.start(link_);
  Run(status, 1005);
  for (int i = 0; i < 2; ++i) {
    cltest::Bytes bytes;
    int ttl = -1;
    ASSERT_TRUE(ttlReader.receive(&bytes, 5000, nullptr, &ttl)) << "report " << i;
    EXPECT_EQ(ttl, 1) << "report " << i;
  }
}
#endif

#ifndef _WIN32  // the addresses are changed with Linux's ip, which the Windows pass cannot start
// A machine whose address changes (a lease renewed with another address, a card that comes
// up late): its reports follow, not only the first.
TEST_F(StatusReports, TheReportsAddressFollowsTheMachines) {
  ASSERT_EQ(cltest::Run({"ip", "addr", "add", "10.77.0.5/24", "dev", "lo"}), 0);
  Open(false);
  clstatus::statusSender status(Settings());
  status.start(link_);
  Run(status, 1005);
  std::vector<clstatus::Report> reports = Reports();
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back().address, "10.77.0.5");
  ASSERT_EQ(cltest::Run({"ip", "addr", "del", "10.77.0.5/24", "dev", "lo"}), 0);
  ASSERT_EQ(cltest::Run({"ip", "addr", "add", "10.77.0.6/24", "dev", "lo"}), 0);
  Run(status, 12000);
  reports = Reports();
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back().address, "10.77.0.6");
}
#endif

// A card that this machine does not have: the link cannot join and says why in its report,
// the status socket cannot open and says so once on standard error, and standard output
// gets nothing from the reports.
TEST_F(StatusReports, MissingCardIsToldOnceAndNothingReachesStandardOutput) {
  Open(false, "192.0.2.77");
  ASSERT_FALSE(link_.connected);
  EXPECT_EQ(link_.statusState(g_now), clstatus::State::cannotJoin);
  EXPECT_EQ(link_.statusDetail(), "no network card of this machine has the address 192.0.2.77");
  clstatus::statusSender status(Settings());
  cltest::StdoutCapture out(1);
  std::string errors;
  {
    cltest::StdoutCapture err(2);
    status.start(link_);
    for (int frame = 0; frame < 300; ++frame) {
      g_now += 10;
      status.frame(link_);
    }
    errors = err.text();
  }
  EXPECT_EQ(out.text(), "");
  EXPECT_EQ(errors,
            "colourlink: status reports cannot go out to 239.12.34.62:12062 (no network card of this machine has "
            "the address 192.0.2.77); the instance goes on and tries again every second\n");
  EXPECT_FALSE(status.socketOpen());
  EXPECT_TRUE(Reports().empty());
}

// A clean end says so at once, however soon after the last report, and nothing follows.
TEST_F(StatusReports, AStopSendsTheLastReportStoppedAndNothingAfter) {
  Open(false);
  clstatus::statusSender status(Settings());
  status.start(link_);
  Run(status, 50);
  status.stop(link_);
  Run(status, 2000);
  status.stop(link_);
  const std::vector<clstatus::Report> reports = Reports();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].state, clstatus::State::neverReceived);
  EXPECT_EQ(reports[1].state, clstatus::State::stopped);
  for (const clstatus::Report& r : reports) {
    EXPECT_EQ(r.instanceId, "00112233445566ff");
    EXPECT_EQ(r.startedAt, reports[0].startedAt);
  }
  EXPECT_GT(reports[0].startedAt, 1700000000);  // Unix seconds
}

// What the settings reader said, then the conditions still on, in the order they started;
// a condition that ended leaves the next report.
TEST_F(StatusReports, ProblemsAreTheSettingsLinesAndTheConditionsThatStillHold) {
  Open(false);
  link_.choices.settingsProblems = {"configuration/networkSettings.xml: line 4: a tag is not closed"};
  clstatus::statusSender status(Settings());
  cldiag::Latch first, second, third, fourth;
  {
    cltest::StdoutCapture err(2);
    ASSERT_TRUE(first.start());
    cldiag::Say("first %d", 1);
    ASSERT_TRUE(second.start());
    cldiag::Say("second");
    ASSERT_TRUE(third.start());
    cldiag::Say("third");
    ASSERT_FALSE(first.start());
    cldiag::Say("an event, no condition");
  }
  status.start(link_);
  ASSERT_TRUE(second.end());
  Run(status, 1000);
  {
    cltest::StdoutCapture err(2);
    first.end();
    third.end();
  }
  Run(status, 1000);
  const std::vector<clstatus::Report> reports = Reports();
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(reports[0].problems, (std::vector<std::string>{link_.choices.settingsProblems[0], "first 1", "second"}));
  EXPECT_EQ(reports[1].problems, (std::vector<std::string>{link_.choices.settingsProblems[0], "first 1", "third"}));
  EXPECT_EQ(reports[2].problems, link_.choices.settingsProblems);
  EXPECT_FALSE(fourth.on());
  // Ended, a latch is off and tells its next start.
  EXPECT_FALSE(second.on());
  EXPECT_FALSE(second.end());
  {
    cltest::StdoutCapture err(2);
    EXPECT_TRUE(second.start());
    cldiag::Say("second again");
  }
  EXPECT_EQ(cldiag::HeldLines(3), std::vector<std::string>{"second again"});
  second.end();
}

// One machine and one folder keep their id; another folder or machine is another id.
TEST(InstanceId, FollowsTheMachineAndTheFolder) {
  const std::string id = clstatus::InstanceId("4c4c4544004b", "/srv/screens/a");
  EXPECT_EQ(id.size(), 16u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(clstatus::InstanceId("4c4c4544004b", "/srv/screens/a"), id);
  EXPECT_NE(clstatus::InstanceId("4c4c4544004b", "/srv/screens/b"), id);
  EXPECT_NE(clstatus::InstanceId("4c4c4544004c", "/srv/screens/a"), id);
  // Not a mere joining of the two: the boundary between them counts.
  EXPECT_NE(clstatus::InstanceId("4c4c4544004", "b/srv/screens/a"), clstatus::InstanceId("4c4c4544004b", "/srv/screens/a"));
}

struct NameCase {
  std::string name, title, host, folder, expected;
};

void PrintTo(const NameCase& c, std::ostream* os) {
  *os << "'" << c.name << "' '" << c.title << "' '" << c.host << "' '" << c.folder << "'";
}

class InstanceName : public testing::TestWithParam<NameCase> {};

TEST_P(InstanceName, NameThenTitleThenHostAndFolder) {
  const NameCase& c = GetParam();
  EXPECT_EQ(clstatus::InstanceName(c.name, c.title, c.host, c.folder), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Fallbacks, InstanceName,
    testing::Values(NameCase{"screen-3", "lobby", "pc-3", "x", "screen-3"},
                    NameCase{"", "lobby", "pc-3", "x", "lobby"}, NameCase{"", "", "pc-3", "", "pc-3 data"},
                    NameCase{"", "", "pc-3", "/etc/colourlink/screen-2/", "pc-3 screen-2"},
                    NameCase{"", "", "pc-3", "C:\\screens\\left", "pc-3 left"},
                    NameCase{"", "", "", "screens/a", "a"}, NameCase{"", "", "pc-3", "/", "pc-3 /"}));

}  // namespace
