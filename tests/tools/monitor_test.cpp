// colourlink-monitor as a user runs it, in a private network namespace: against crafted
// datagrams from two local addresses, against the real server, and on its error paths.
#include <signal.h>
#include <sys/wait.h>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "instance.h"
#include "networkPacket.h"
#include "process.h"
#include "programs.h"
#include "text.h"
#include "udp_peer.h"
#include "waiting.h"

namespace {

const char kGroup[] = "239.255.76.67";
constexpr int kPort = 20290;
constexpr int kWaitMs = 20000;

// A table line without the address and the rate, which depends on timing.
std::string AfterRate(const std::string& line) {
  const size_t at = line.find("rec/s  ");
  return at == std::string::npos ? line : line.substr(at + 7);
}

// One monitor run in a working directory of its own; the output goes to files there.
class Monitor : public testing::Test {
 protected:
  cltest::Child start(std::vector<std::string> args) {
    args.insert(args.begin(), cltest::ProgramPath("colourlink-monitor"));
    cltest::SpawnOptions options;
    options.stdoutPath = out();
    options.stderrPath = err();
    options.workDir = dir.path();
    child = cltest::Spawn(args, options);
    return child;
  }
  // Starts it and waits until it listens.
  void startListening(std::vector<std::string> args) {
    ASSERT_GT(start(std::move(args)).pid, 0);
    ASSERT_TRUE(cltest::WaitForText(out(), "listening on", kWaitMs)) << cltest::ReadFile(err());
  }
  int waitForExit() {
    int status = 0;
    if (!cltest::WaitFor(child.pid, kWaitMs, &status)) return -1;
    child.pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  void TearDown() override { cltest::Stop(child.pid); }

  std::string out() const { return dir.path() + "/stdout"; }
  std::string err() const { return dir.path() + "/stderr"; }
  std::string output() const { return cltest::ReadFile(out()); }

  cltest::TempDir dir;
  cltest::Child child;
};

TEST_F(Monitor, CountsLossReorderingOddSizesAndEverySender) {
  const cltest::UdpPeer first(cltest::SenderOn("127.0.0.1")), second(cltest::SenderOn("127.0.0.2"));
  ASSERT_TRUE(first.ok());
  ASSERT_TRUE(second.ok());
  const long long sentBefore = cltest::UdpDatagramsSent();
  startListening({"--group", kGroup, "--port", std::to_string(kPort), "--seconds", "3"});

  int sent = 0;
  // Counters 0..39 with 10..14 skipped, then 41 before 40: five lost, one reordered.
  for (uint32_t c = 0; c < 42; ++c) {
    if (c >= 10 && c <= 14) continue;
    const uint32_t counter = c == 40 ? 41 : c == 41 ? 40 : c;
    const int32_t v = static_cast<int32_t>(counter);
    ASSERT_TRUE(first.send(kGroup, kPort, clrecord::EncodeRecord({v, -3, 190, v})));
    ++sent;
  }
  ASSERT_TRUE(first.send(kGroup, kPort, cltest::Bytes(20, 0x55)));
  ++sent;
  for (uint32_t c = 0; c < 10; ++c) {
    ASSERT_TRUE(second.send(kGroup, kPort, clrecord::EncodeRecord({1, 2, 3, static_cast<int32_t>(c)})));
    ++sent;
  }
  // Not the monitor's port: never counted.
  ASSERT_TRUE(second.send(kGroup, kPort + 1, clrecord::EncodeRecord({9, 9, 9, 0})));
  ++sent;

  ASSERT_EQ(waitForExit(), 0) << cltest::ReadFile(err());
  const std::string text = output();
  EXPECT_EQ(AfterRate(cltest::LastLineStartingWith(text, "127.0.0.1:")),
            "colour 40 -3 190  lost 5  reordered 1  other size 1 (last 20 bytes)")
      << text;
  EXPECT_EQ(AfterRate(cltest::LastLineStartingWith(text, "127.0.0.2:")),
            "colour 1 2 3  lost 0  reordered 0  other size 0")
      << text;
  EXPECT_NE(text.find("warning: 2 senders of records on the group"), std::string::npos) << text;
  EXPECT_EQ(cltest::LastLineStartingWith(text, "summary:"),
            "summary: 3 s, 2 senders, 47 records, 5 lost, 1 reordered, 1 of other size");
  // It only listened: every datagram sent in this namespace was one of the test's.
  EXPECT_EQ(cltest::UdpDatagramsSent() - sentBefore, sent);
}

TEST_F(Monitor, WatchesTheRealServerFromTheNetworkFile) {
  // At a screen's rate: uncapped under Xvfb the server floods loopback, and the kernel's
  // backlog (shared by every namespace on a busy machine) may drop records that were sent.
  cltest::Instance server({"--fps", "60"}, {{cltest::kRolePath, cltest::RoleFile(true)},
                                           {cltest::kNetworkPath, cltest::NetworkFile(kGroup, kPort)}});
  ASSERT_TRUE(server.ok() && server.waitForConsole("conneted \n", 1, 30000)) << server.error() << server.console();
  // The server's folder holds the network file; without options the monitor reads it.
  cltest::SpawnOptions options;
  options.stdoutPath = out();
  options.stderrPath = err();
  options.workDir = server.folder();
  child = cltest::Spawn({cltest::ProgramPath("colourlink-monitor"), "--seconds", "3"}, options);
  ASSERT_EQ(waitForExit(), 0) << cltest::ReadFile(err());

  const std::string text = output();
  EXPECT_NE(text.find("listening on 239.255.76.67:20290, interface chosen by the system"), std::string::npos)
      << text;
  // The pointer never entered the window: red and green are 0, blue is the clock's.
  // On loopback the server's datagrams carry the source 0.0.0.0; the address is not checked.
  std::string line;
  for (const std::string& each : cltest::Lines(text)) {
    if (each.find(" rec/s ") != std::string::npos) line = each;
  }
  int rate = -1, red = -1, green = -1, blue = -1;
  unsigned long long lost = 1, reordered = 1, other = 1;
  ASSERT_EQ(std::sscanf(line.c_str(), "%*s %d rec/s  colour %d %d %d  lost %llu  reordered %llu  other size %llu",
                        &rate, &red, &green, &blue, &lost, &reordered, &other),
            7)
      << text;
  EXPECT_GT(rate, 0);
  EXPECT_EQ(red, 0);
  EXPECT_EQ(green, 0);
  EXPECT_GE(blue, 127);
  EXPECT_LE(blue, 254);
  EXPECT_EQ(lost, 0u) << text;
  EXPECT_EQ(reordered, 0u);
  EXPECT_EQ(other, 0u);
  EXPECT_EQ(text.find("warning:"), std::string::npos) << text;
  EXPECT_NE(cltest::LastLineStartingWith(text, "summary:").find(", 1 sender, "), std::string::npos) << text;
}

// --data names the folder as the program's --data does; the working directory's own files,
// and a group written in a shortened form, are read as the program reads them.
TEST_F(Monitor, ReadsTheNetworkFileOfTheDataFolderGiven) {
  dir.write("data/configuration/networkSettings.xml", cltest::NetworkFile(kGroup, kPort));
  dir.write("screens/b/configuration/networkSettings.xml", cltest::NetworkFile("239.7", 20999));
  start({"--data", "screens/b", "--seconds", "1"});
  ASSERT_EQ(waitForExit(), 0) << cltest::ReadFile(err());
  EXPECT_EQ(cltest::Lines(output()).front(), "listening on 239.7:20999, interface chosen by the system; Ctrl-C ends");
}

// With only the package (no data folder here, no --data), the shipped file's group and port.
TEST_F(Monitor, WithoutADataFolderListensWhereTheShippedFileSends) {
  start({"--seconds", "1"});
  ASSERT_EQ(waitForExit(), 0) << cltest::ReadFile(err());
  EXPECT_EQ(cltest::Lines(output()).front(),
            "listening on 239.255.76.67:20290, interface chosen by the system; Ctrl-C ends");
}

// --quiet: the start lines and the summary only, however many seconds pass.
TEST_F(Monitor, QuietKeepsTheTableOffStandardOutput) {
  start({"--group", kGroup, "--port", std::to_string(kPort), "--seconds", "2", "--quiet"});
  ASSERT_EQ(waitForExit(), 0) << cltest::ReadFile(err());
  const std::vector<std::string> lines = cltest::Lines(output());
  ASSERT_EQ(lines.size(), 2u) << output();
  EXPECT_EQ(lines[1].rfind("summary: ", 0), 0u) << output();
}

// A network file that cannot be read gives the reason, as the program's line does.
TEST_F(Monitor, ANetworkFileThatIsNoFileSaysWhy) {
  dir.write("data/configuration/placeholder", "");
  ASSERT_EQ(mkfifo((dir.path() + "/data/configuration/networkSettings.xml").c_str(), 0600), 0);
  start({});
  EXPECT_EQ(waitForExit(), 2);
  EXPECT_EQ(cltest::ReadFile(err()),
            "colourlink-monitor: cannot read data/configuration/networkSettings.xml (not a regular file); give --group "
            "and --port\n");
}

class StopSignal : public Monitor, public testing::WithParamInterface<int> {};

TEST_P(StopSignal, EndsCleanlyWithTheSummary) {
  startListening({"--group", kGroup, "--port", std::to_string(kPort)});
  const cltest::UdpPeer sender(cltest::SenderOn("127.0.0.1"));
  ASSERT_TRUE(sender.send(kGroup, kPort, clrecord::EncodeRecord({5, 6, 7, 0})));
  ASSERT_TRUE(cltest::WaitForText(out(), "colour 5 6 7", kWaitMs)) << output();
  ASSERT_EQ(kill(child.pid, GetParam()), 0);
  EXPECT_EQ(waitForExit(), 0);
  EXPECT_NE(cltest::LastLineStartingWith(output(), "summary:").find(", 1 sender, 1 records, 0 lost"), std::string::npos)
      << output();
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignal, testing::Values(SIGINT, SIGTERM),
                         [](const testing::TestParamInfo<int>& info) {
                           return std::string(info.param == SIGINT ? "Interrupt" : "Terminate");
                         });

TEST_F(Monitor, HelpShowsTheOptions) {
  start({"--help"});
  EXPECT_EQ(waitForExit(), 0);
  for (const char* option : {"--group", "--port", "--interface", "--seconds"}) {
    EXPECT_NE(output().find(option), std::string::npos) << option;
  }
}

struct ErrorCase {
  const char* name;
  std::vector<std::string> args;
  const char* message;  // the one line on stderr contains it
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class MonitorError : public Monitor, public testing::WithParamInterface<ErrorCase> {};

TEST_P(MonitorError, OneLineOnStderrAndAFailureStatus) {
  start(GetParam().args);
  const int status = waitForExit();
  EXPECT_NE(status, 0);
  EXPECT_NE(status, -1) << "it did not end by itself";
  const std::vector<std::string> lines = cltest::Lines(cltest::ReadFile(err()));
  ASSERT_EQ(lines.size(), 1u) << cltest::ReadFile(err());
  EXPECT_EQ(lines[0].rfind("colourlink-monitor: ", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find(GetParam().message), std::string::npos) << lines[0];
}

const std::string kPortText = std::to_string(kPort);

INSTANTIATE_TEST_SUITE_P(
    Errors, MonitorError,
    testing::Values(
        ErrorCase{"UnknownOption", {"--verbose"}, "unknown option '--verbose'"},
        ErrorCase{"MissingValue", {"--group", kGroup, "--port"}, "--port needs a value"},
        ErrorCase{"PortNoNumber", {"--group", kGroup, "--port", "abc"}, "bad port 'abc'"},
        ErrorCase{"PortZero", {"--group", kGroup, "--port=0"}, "bad port '0'"},
        ErrorCase{"PortTooLarge", {"--group", kGroup, "--port", "65536"}, "bad port '65536'"},
        ErrorCase{"SecondsZero", {"--group", kGroup, "--port", kPortText, "--seconds", "0"}, "bad --seconds"},
        ErrorCase{"NoMulticastGroup", {"--group", "10.1.2.3", "--port", kPortText}, "no IPv4 multicast group"},
        ErrorCase{"GroupNoAddress", {"--group", "colours", "--port", kPortText}, "no IPv4 multicast group"},
        ErrorCase{"NoRoomFile", {"--room", "nowhere.txt"}, "nowhere.txt: cannot read it"},
        ErrorCase{"OnFlagWithoutCommand", {"--on-flag="}, "--on-flag needs a command"},
        ErrorCase{"NoNetworkFileInTheDataFolder", {"--data", "."}, "cannot read ./configuration/networkSettings.xml"},
        ErrorCase{"NoDataFolder", {"--data", "nowhere"}, "no folder 'nowhere' for --data"},
        ErrorCase{"GroupIsAHostName", {"--group", "localhost", "--port", kPortText}, "no IPv4 multicast group"},
        ErrorCase{"InterfaceNoAddress", {"--group", kGroup, "--port", kPortText, "--interface", "eth0"},
                  "no IPv4 interface address"},
        ErrorCase{"InterfaceNotLocal", {"--group", kGroup, "--port", kPortText, "--interface", "192.0.2.1"},
                  "the monitor cannot open its socket on 239.255.76.67:20290: no network card of this machine has "
                  "the address 192.0.2.1 (see ip -4 addr)"},
        ErrorCase{"StatusGroupInAnotherForm", {"--group", kGroup, "--port", kPortText, "--status=0xef.255.76.68:20300"},
                  "bad --status '0xef.255.76.68:20300'"}),
    [](const testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

// A port the program could not send to (0, or no number, which reads as 0) is no port to
// listen on either.
class PortInTheNetworkFile : public Monitor, public testing::WithParamInterface<const char*> {};

TEST_P(PortInTheNetworkFile, UnusableEndsWithOneLineAndStatusTwo) {
  dir.write("data/configuration/networkSettings.xml", cltest::NetworkFile(kGroup, GetParam()));
  start({"--seconds", "1"});
  EXPECT_EQ(waitForExit(), 2);
  const std::vector<std::string> lines = cltest::Lines(cltest::ReadFile(err()));
  ASSERT_EQ(lines.size(), 1u) << cltest::ReadFile(err());
  EXPECT_NE(lines[0].find("no usable port"), std::string::npos) << lines[0];
}

INSTANTIATE_TEST_SUITE_P(Texts, PortInTheNetworkFile, testing::Values("0", "twenty"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(*info.param == '0' ? "Zero" : "Word");
                         });

// The numbers of the "-- Ns" lines in the output, in order.
std::vector<long> Ticks(const std::string& text) {
  std::vector<long> ticks;
  for (const std::string& line : cltest::Lines(text)) {
    long n = 0;
    if (std::sscanf(line.c_str(), "-- %lds", &n) == 1) ticks.push_back(n);
  }
  return ticks;
}

// Stopped for 3 s after a tick, it names the seconds gone in the next tick or, when the stop
// fell between taking the time and printing, the one after.
TEST_F(Monitor, TickAfterAStallCatchesUpWithTheClock) {
  startListening({"--group", kGroup, "--port", kPortText, "--seconds", "8"});
  ASSERT_TRUE(cltest::WaitForText(out(), "\n-- 1s ", kWaitMs)) << output();
  ASSERT_EQ(kill(child.pid, SIGSTOP), 0);
  int status = 0;
  ASSERT_EQ(waitpid(child.pid, &status, WUNTRACED), child.pid);
  ASSERT_TRUE(WIFSTOPPED(status));
  const std::vector<long> before = Ticks(output());
  ASSERT_FALSE(before.empty());
  std::this_thread::sleep_for(std::chrono::seconds(3));
  ASSERT_EQ(kill(child.pid, SIGCONT), 0);
  ASSERT_EQ(waitForExit(), 0) << cltest::ReadFile(err());

  const std::vector<long> ticks = Ticks(output());
  ASSERT_GT(ticks.size(), before.size()) << output();
  const long next = ticks[before.size()];
  const long after = ticks.size() > before.size() + 1 ? std::max(next, ticks[before.size() + 1]) : next;
  EXPECT_GE(after, before.back() + 3) << output();
}

TEST_F(Monitor, PortHeldWithoutReuseCannotBeBound) {
  const cltest::UdpPeer holder(cltest::HolderOf(kPort, false));
  ASSERT_TRUE(holder.ok()) << holder.error();
  start({"--group", kGroup, "--port", kPortText});
  EXPECT_EQ(waitForExit(), 2);
  EXPECT_EQ(cltest::ReadFile(err()),
            "colourlink-monitor: the monitor cannot open its socket on 239.255.76.67:20290 (bind port: Address already "
            "in use)\n");
}

TEST_F(Monitor, GroupWithoutARouteCannotBeJoined) {
  // This namespace is the test's own; without the multicast route no interface takes the group.
  ASSERT_EQ(cltest::Run({"ip", "route", "del", "224.0.0.0/4", "dev", "lo"}), 0);
  start({"--group", kGroup, "--port", kPortText});
  EXPECT_EQ(waitForExit(), 2);
  EXPECT_EQ(cltest::ReadFile(err()),
            "colourlink-monitor: the monitor cannot open its socket on 239.255.76.67:20290 (join group: No such "
            "device)\n");
}

// A sender that leaves the reserved bytes at 0 has no counter, and short datagrams are
// records, as a client applies them.
TEST_F(Monitor, ReadsTheWireAsAClientDoes) {
  const cltest::UdpPeer zeros(cltest::SenderOn("127.0.0.1")), shorts(cltest::SenderOn("127.0.0.3"));
  ASSERT_TRUE(zeros.ok() && shorts.ok());
  startListening({"--group", kGroup, "--port", std::to_string(kPort), "--seconds", "2"});
  for (int i = 0; i < 30; ++i) ASSERT_TRUE(zeros.send(kGroup, kPort, clrecord::EncodeRecord({7, 8, 9, 0})));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(shorts.send(kGroup, kPort, cltest::Bytes{0xC8, 0, 0, 0}));
  ASSERT_TRUE(shorts.send(kGroup, kPort, cltest::Bytes{}));
  ASSERT_TRUE(shorts.send(kGroup, kPort, cltest::Bytes(20, 1)));
  ASSERT_EQ(waitForExit(), 0) << cltest::ReadFile(err());
  const std::string text = output();
  EXPECT_EQ(AfterRate(cltest::LastLineStartingWith(text, "127.0.0.1:")), "colour 7 8 9  no counter  other size 0") << text;
  EXPECT_EQ(AfterRate(cltest::LastLineStartingWith(text, "127.0.0.3:")),
            "colour 200 0 0  no counter  other size 2 (last 20 bytes)")
      << text;
  EXPECT_EQ(cltest::LastLineStartingWith(text, "summary:"),
            "summary: 2 s, 2 senders, 33 records, 0 lost, 0 reordered, 2 of other size");
}

// Two servers on one host send from one address; their ports tell them apart.
TEST_F(Monitor, TwoSendersOnOneAddressAreTwo) {
  const cltest::UdpPeer a(cltest::SenderOn("127.0.0.1")), b(cltest::SenderOn("127.0.0.1"));
  ASSERT_TRUE(a.ok() && b.ok());
  startListening({"--group", kGroup, "--port", std::to_string(kPort), "--seconds", "2"});
  for (uint32_t c = 0; c < 20; ++c) {
    ASSERT_TRUE(a.send(kGroup, kPort, clrecord::EncodeRecord({1, 1, 1, static_cast<int32_t>(c)})));
    ASSERT_TRUE(b.send(kGroup, kPort, clrecord::EncodeRecord({2, 2, 2, static_cast<int32_t>(c)})));
  }
  ASSERT_EQ(waitForExit(), 0) << cltest::ReadFile(err());
  const std::string text = output();
  size_t lines = 0;
  // The last tick's table.
  for (const std::string& line : cltest::Lines(text.substr(text.rfind("\n-- ")))) {
    if (line.rfind("127.0.0.1:", 0) == 0) {
      ++lines;
      EXPECT_NE(line.find("lost 0  reordered 0  other size 0"), std::string::npos) << line;
    }
  }
  EXPECT_EQ(lines, 2u) << text;
  EXPECT_NE(text.find("warning: 2 senders of records on the group"), std::string::npos) << text;
}

// One record from each of 100,000 senders: no tick shows more than its cap of senders and
// one line for the rest, and once they are quiet they leave the table.
TEST_F(Monitor, ManySendersKeepEachTickBounded) {
  startListening({"--group", kGroup, "--port", std::to_string(kPort), "--seconds", "20"});
  const auto record = clrecord::EncodeRecord({1, 2, 3, 0});
  int sent = 0;
  const auto begin = std::chrono::steady_clock::now();
  for (int i = 0; i < 100000; ++i) {
    // From 127.1.0.0 on, one address each.
    const std::string from = "127." + std::to_string(1 + (i >> 16)) + "." + std::to_string((i >> 8) & 255) + "." +
                             std::to_string(i & 255);
    const cltest::UdpPeer sender(cltest::SenderOn(from));
    if (sender.ok() && sender.send(kGroup, kPort, record)) ++sent;
    // At most 40,000 a second: enough to fill the table many times over, gentle enough
    // not to overrun the kernel's receive backlog that other tests' namespaces share.
    if (i % 40 == 39) {
      const auto due = begin + std::chrono::milliseconds(i / 40);
      if (std::chrono::steady_clock::now() < due) std::this_thread::sleep_until(due);
    }
  }
  EXPECT_EQ(sent, 100000);
  ASSERT_EQ(waitForExit(), 0) << cltest::ReadFile(err());

  const std::string text = output();
  size_t senderLines = 0, restLines = 0, ticks = 0, most = 0;
  bool sawRest = false;
  for (const std::string& line : cltest::Lines(text)) {
    if (line.rfind("-- ", 0) == 0 || line.rfind("summary:", 0) == 0) {
      EXPECT_LE(restLines, 1u);
      most = std::max(most, senderLines);
      senderLines = restLines = 0;
      ++ticks;
    } else if (line.rfind("127.1.", 0) == 0) {
      ++senderLines;
    } else if (line.rfind("... ", 0) == 0) {
      ++restLines;
      sawRest = true;
    }
  }
  EXPECT_EQ(ticks, 21u) << text;
  EXPECT_LE(most, 20u) << text;
  EXPECT_GT(most, 0u) << text;
  EXPECT_TRUE(sawRest) << text;
  const std::vector<std::string> all = cltest::Lines(text);
  ASSERT_GE(all.size(), 2u);
  EXPECT_EQ(all[all.size() - 2].rfind("no datagrams for ", 0), 0u) << "the senders never left the table:\n" << text;
}

// Another room on the same port and machine: its group's records never reach the monitor
// of this group, though a socket beside it joined that group.
TEST_F(Monitor, HearsNothingOfAnotherRoomsGroupOnTheSamePort) {
  const char kOtherGroup[] = "239.255.76.99";
  const cltest::UdpPeer otherRoom(cltest::MemberOf(kOtherGroup, kPort));
  const cltest::UdpPeer otherServer(cltest::SenderOn("127.0.0.1"));
  ASSERT_TRUE(otherRoom.ok() && otherServer.ok()) << otherRoom.error() << otherServer.error();
  startListening({"--group", kGroup, "--port", std::to_string(kPort), "--seconds", "2"});
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(otherServer.send(kOtherGroup, kPort, clrecord::EncodeRecord({i, i, i, 0})));
  }
  ASSERT_TRUE(otherRoom.take(10));
  ASSERT_EQ(waitForExit(), 0);
  const std::string text = output();
  EXPECT_EQ(cltest::CountOf(text, "no datagrams yet\n"), 2u) << text;
}

TEST_F(Monitor, SaysTheLikelyCausesOnceWhenNothingComes) {
  startListening({"--group", kGroup, "--port", std::to_string(kPort), "--seconds", "3"});
  ASSERT_EQ(waitForExit(), 0);
  const std::string text = output();
  EXPECT_EQ(cltest::CountOf(text, "no datagrams yet\n"), 3u) << text;
  EXPECT_EQ(cltest::CountOf(text, "likely causes:"), 1u) << text;
  for (const char* cause : {"another network card", "a switch that drops multicast", "a firewall",
                            "group or port is\n  not 239.255.76.67:20290"}) {
    EXPECT_NE(text.find(cause), std::string::npos) << cause << "\n" << text;
  }
}

}  // namespace
