// The program as it meets real machines: a network that comes up late or goes away and
// comes back, a console that nobody reads, mistyped files, a second server, a server that
// dies, a link too slow for the records. Each instance runs on a test host of its own;
// standard output and standard error are read apart.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "instances_test.h"
#include "text.h"
#include "udp_peer.h"
#include "waiting.h"

namespace {

using cltest::Instance;
using cltest::Rgb;
using Clock = std::chrono::steady_clock;

constexpr const char* kGroup = "239.255.76.70";
constexpr int kPort = 20293;
constexpr int kWaitMs = 20000;

const std::string kTrying = "---------- trying to bind --------- \n";

bool WaitForErrors(const Instance& i, const std::string& part, int timeoutMs = kWaitMs) {
  return cltest::PollUntil(timeoutMs, [&] { return i.errors().find(part) != std::string::npos; });
}

class Field : public cltest::InstancesTest<3> {
 protected:
  Field() : InstancesTest(kGroup, kPort) {}

  cltest::TempDir dir;

  // Moves the server's pointer to (x, y) and waits until the client shows red x, green y.
  // Returns how long that took, or -1 ms on time-out.
  std::chrono::milliseconds follow(Instance& server, Instance& client, int x, int y, int timeoutMs = kWaitMs) {
    EXPECT_TRUE(waitForFirstFrame(server, timeoutMs));
    EXPECT_TRUE(server.x().movePointer(server.window(), x, y));
    const auto begin = Clock::now();
    Rgb shown;
    const bool ok = client.waitFor([&](const Rgb& c) { return c.r == x && c.g == y; }, timeoutMs, &shown);
    EXPECT_TRUE(ok) << "client shows " << cltest::ToString(shown) << ", server's pointer at " << x << ", " << y;
    if (!ok) return std::chrono::milliseconds(-1);
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begin);
  }

  std::unique_ptr<Instance> startBehind(int host, bool server, const std::vector<std::string>& launcher) {
    auto instance = std::make_unique<Instance>(net, host, cltest::RoleFile(server),
                                               cltest::NetworkFile(kGroup, kPort), launcher);
    EXPECT_TRUE(instance->ok()) << instance->error();
    return instance;
  }
};

// A machine that starts the program before its network is up: the first join fails for
// want of a route; once the route is there the client joins and follows, without a restart.
TEST_F(Field, ClientStartedWithoutARouteFollowsOnceTheRouteIsAdded) {
  ASSERT_EQ(net.ip(1, {"route", "del", "224.0.0.0/4"}), 0);
  auto server = start(0, true);
  auto client = start(1, false);
  ASSERT_TRUE(server->ok() && client->ok());
  ASSERT_TRUE(client->waitForConsole(kTrying + kTrying + kTrying, 1, kWaitMs)) << client->console();
  EXPECT_EQ(client->console().find("bound \n"), std::string::npos);

  ASSERT_EQ(net.ip(1, {"route", "add", "224.0.0.0/4", "dev", net.interfaceName()}), 0);
  const auto took = follow(*server, *client, 61, 42);
  RecordProperty("follows_after_route_added_ms", std::to_string(took.count()));
  EXPECT_EQ(client->console().find("can't bind to port"), std::string::npos) << "the port was never taken";
  for (Instance* i : {server.get(), client.get()}) expectCleanExit(*i);
}

// Whatever reads the console may go away or never take a byte: the client goes on
// following and ends on Escape with status 0.
TEST_F(Field, ClientWhoseConsoleIsGoneKeepsFollowingAndEndsOnEscape) {
  const std::vector<std::vector<std::string>> consoles = {
      {"bash", "-c", "set -o pipefail; \"$0\" | head -3"},
      {"bash", "-c", "exec \"$0\" >/dev/full"},
  };
  auto server = start(0, true);
  ASSERT_TRUE(server->ok());
  for (const auto& launcher : consoles) {
    SCOPED_TRACE(launcher.back());
    auto client = startBehind(1, false, launcher);
    ASSERT_TRUE(client->ok());
    // Long after head has gone: the client must still be there and following.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    follow(*server, *client, 30, 40);
    follow(*server, *client, 130, 140);
    expectCleanExit(*client);
  }
  expectCleanExit(*server);
}

// The network of a running client goes away and comes back in the ways machines see it;
// each time the client shows the server's colour again without a restart, and its
// standard output keeps to the specified lines.
struct Outage {
  const char* name;
  bool stopsRecords;  // no record reaches the client meanwhile (an address is not needed to receive)
  void (*cut)(const cltest::TestNetwork& net, int host);
  void (*mend)(const cltest::TestNetwork& net, int host);
};
void PrintTo(const Outage& o, std::ostream* os) { *os << o.name; }

void RouteBack(const cltest::TestNetwork& net, int host) {
  net.ip(host, {"route", "replace", "224.0.0.0/4", "dev", net.interfaceName()});
}

const Outage kOutages[] = {
    {"LinkDownAndUp", true,
     [](const cltest::TestNetwork& net, int host) { net.ip(host, {"link", "set", net.interfaceName(), "down"}); },
     [](const cltest::TestNetwork& net, int host) {
       net.ip(host, {"link", "set", net.interfaceName(), "up"});
       RouteBack(net, host);
     }},
    {"AddressRemovedAndAddedAgain", false,
     [](const cltest::TestNetwork& net, int host) {
       net.ip(host, {"addr", "del", net.address(host) + "/24", "dev", net.interfaceName()});
     },
     [](const cltest::TestNetwork& net, int host) {
       net.ip(host, {"addr", "add", net.address(host) + "/24", "dev", net.interfaceName()});
       RouteBack(net, host);
     }},
    {"InterfaceDeletedAndMadeAgain", true,
     [](const cltest::TestNetwork& net, int host) { net.ip(host, {"link", "del", net.interfaceName()}); },
     [](const cltest::TestNetwork& net, int host) {
       const std::string outer = "clh" + std::to_string(host) + "b0";
       net.ip(-1, {"link", "add", outer, "type", "veth", "peer", "name", net.interfaceName(), "netns",
                   std::to_string(net.hostPid(host))});
       net.ip(-1, {"link", "set", outer, "master", "clbr0", "up"});
       net.ip(host, {"addr", "add", net.address(host) + "/24", "dev", net.interfaceName()});
       net.ip(host, {"link", "set", net.interfaceName(), "up"});
       RouteBack(net, host);
     }},
};

class NetworkComesBack : public Field, public testing::WithParamInterface<Outage> {};

TEST_P(NetworkComesBack, ClientFollowsAgainWithoutARestart) {
  auto server = start(0, true);
  auto client = start(1, false);
  ASSERT_TRUE(server->ok() && client->ok());
  ASSERT_GE(follow(*server, *client, 20, 30).count(), 0);

  GetParam().cut(net, 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(3000));
  GetParam().mend(net, 1);
  const auto took = follow(*server, *client, 90, 80);
  RecordProperty("follows_after_network_back_ms", std::to_string(took.count()));
  std::printf("%s: the client followed %lld ms after the network was back\n", GetParam().name,
              static_cast<long long>(took.count()));

  for (Instance* i : {server.get(), client.get()}) expectCleanExit(*i);
  const std::string log = client->console();
  const std::string opening = cltest::Banner(kGroup, kPort, false) + kTrying + "bound \n";
  ASSERT_EQ(log.compare(0, opening.size(), opening), 0) << log;
  EXPECT_EQ(cltest::CountOf(log, "\n"), cltest::CountOf(opening, "\n") + cltest::CountOf(log, "got a packet ! ")) << "lines besides the records";
  if (GetParam().stopsRecords) {
    EXPECT_EQ(cltest::CountOf(client->errors(), "no record for 2.5 s"), 1u) << client->errors();
  }
}

INSTANTIATE_TEST_SUITE_P(Outages, NetworkComesBack, testing::ValuesIn(kOutages),
                         [](const testing::TestParamInfo<Outage>& info) { return info.param.name; });

// Mistakes a person makes in the two files: each gives one line on standard error that
// says what is wrong, and standard output stays as it always was.
struct Mistake {
  const char* name;
  std::string roleFile, networkFile;  // empty: no such file
  std::string stderrLine;             // a part of the line the program must give
  std::string group;                  // banner as printed
  int port;
  bool server;
  std::string card = "";  // the interface the banner shows, if any
};
void PrintTo(const Mistake& m, std::ostream* os) { *os << m.name; }

std::string Ip(const std::string& t) { return "        <ip>" + t + "</ip>\n"; }
std::string Port(const std::string& t) { return "        <port>" + t + "</port>\n"; }

const std::string kGoodNetwork = cltest::NetworkFile(kGroup, kPort);
const std::string kClient = cltest::RoleFile(false);

const Mistake kMistakes[] = {
    {"NoDataFolder", "", "", "cannot read \"data/configuration/networkId.xml\" (No such file or directory; working directory /",
     "0.0.0.0", 0, false},
    {"NoNetworkFile", cltest::RoleFile(true), "",
     "cannot read \"data/configuration/networkSettings.xml\" (No such file or directory; working directory /", "0.0.0.0", 0,
     true},
    {"RoleFileNotXml", "amServer = 1\n", kGoodNetwork, "cannot read \"data/configuration/networkId.xml\" (not well-formed XML",
     kGroup, kPort, false},
    {"RoleInAnotherCase", cltest::RoleFileWith("<AmServer>1</AmServer>"), kGoodNetwork,
     "<AmServer> is not read (names are case-sensitive): write <amServer>", kGroup, kPort, false},
    {"NoRoleElement", cltest::RoleFileWith(""), kGoodNetwork, "\"data/configuration/networkId.xml\" has no <amServer> in <params>", kGroup,
     kPort, false},
    {"RoleNotANumber", cltest::RoleFileWith("<amServer>true</amServer>"), kGoodNetwork,
     "<amServer> in \"data/configuration/networkId.xml\" is \"true\", not a whole number", kGroup, kPort, false},
    {"PortTooLarge", kClient, cltest::NetworkFileWith(Ip(kGroup) + Port("70000")),
     "<port> in \"data/configuration/networkSettings.xml\" is \"70000\", not a port from 1 to 65535; using 4464", kGroup,
     4464, false},
    {"PortNotANumber", kClient, cltest::NetworkFileWith(Ip(kGroup) + Port("twenty")), "is \"twenty\", not a port from 1 to 65535; using 0",
     kGroup, 0, false},
    {"NoPortElement", kClient, cltest::NetworkFileWith(Ip(kGroup)),
     "\"data/configuration/networkSettings.xml\" has no <port> in <network>; using port 0", kGroup, 0, false},
    {"GroupOutOfRange", kClient, cltest::NetworkFileWith(Ip("293.255.76.67") + Port("20293")),
     "<ip> in \"data/configuration/networkSettings.xml\" is \"293.255.76.67\", not an IPv4 address", "293.255.76.67", kPort,
     false},
    {"GroupIsLocalhost", kClient, cltest::NetworkFileWith(Ip("localhost") + Port("20293")),
     "<ip> in \"data/configuration/networkSettings.xml\" is \"localhost\", a name: write the group as four numbers",
     "localhost", kPort, false},
    {"GroupNotMulticast", kClient, cltest::NetworkFileWith(Ip("198.51.100.11") + Port("20293")),
     "is 198.51.100.11, not a multicast group (224.0.0.0 to 239.255.255.255)", "198.51.100.11", kPort, false},
    {"GroupInAnotherCase", kClient, cltest::NetworkFileWith("        <IP>239.255.76.70</IP>\n" + Port("20293")),
     "<IP> is not read (names are case-sensitive): write <ip>", "0.0.0.0", kPort, false},
    {"InterfaceNotAnAddress", kClient, cltest::NetworkFileWith(Ip(kGroup) + Port("20293") + "        <interface>eth1</interface>\n"),
     "<interface> in \"data/configuration/networkSettings.xml\" is \"eth1\", not an IPv4 address", kGroup, kPort, false,
     "eth1"},
    {"InterfaceInAnotherCase", kClient,
     cltest::NetworkFileWith(Ip(kGroup) + Port("20293") + "        <Interface>10.9.0.2</Interface>\n"),
     "<Interface> is not read (names are case-sensitive): write <interface>; the system picks the network card", kGroup,
     kPort, false},
    // What stands before the fault is read, so the file still makes a server, and says so.
    {"RoleFileCutShort", "<params>\n    <amServer>1</amServer>\n", kGoodNetwork,
     "; this instance runs as the server", kGroup, kPort, true},
    {"InterfaceNotLocal", kClient,
     cltest::NetworkFileWith(Ip(kGroup) + Port("20293") + "        <interface>192.0.2.1</interface>\n"),
     "the client cannot open its socket on 239.255.76.70:20293: no network card of this machine has the address 192.0.2.1",
     kGroup, kPort, false, "192.0.2.1"},
};

class ConfigurationMistake : public Field, public testing::WithParamInterface<Mistake> {};

TEST_P(ConfigurationMistake, SaysWhatIsWrongOnStandardErrorOnly) {
  const Mistake& m = GetParam();
  Instance instance(net, 1, m.roleFile, m.networkFile);
  ASSERT_TRUE(instance.ok()) << instance.error();
  EXPECT_TRUE(WaitForErrors(instance, m.stderrLine, kWaitMs)) << instance.errors();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  expectCleanExit(instance);

  const std::string errors = instance.errors();
  EXPECT_EQ(cltest::CountOf(errors, m.stderrLine), 1u) << "said more than once:\n" << errors;
  // Banner first, then only the lines of the role.
  const std::string banner = cltest::Banner(m.group, m.port, m.server, m.card);
  const std::string out = instance.console();
  ASSERT_EQ(out.compare(0, banner.size(), banner), 0) << out;
  for (size_t at = banner.size(); at < out.size();) {
    const size_t end = out.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    const std::string line = out.substr(at, end + 1 - at);
    EXPECT_TRUE(line == kTrying || line == "bound \n" || line == "conneted \n") << line;
    at = end + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(Files, ConfigurationMistake, testing::ValuesIn(kMistakes),
                         [](const testing::TestParamInfo<Mistake>& info) { return info.param.name; });

// A group written in a shortened, zero-padded or octal form is the address it reads as,
// the same on the server and on a client that spells it another way.
struct Spelling {
  const char* name;
  const char* serverGroup;
  const char* clientGroup;
};
void PrintTo(const Spelling& s, std::ostream* os) { *os << s.name; }

class GroupSpelling : public Field, public testing::WithParamInterface<Spelling> {};

TEST_P(GroupSpelling, ClientFollowsAServerOfTheSameGroupWrittenOtherwise) {
  Instance server(net, 0, cltest::RoleFile(true), cltest::NetworkFile(GetParam().serverGroup, kPort));
  Instance client(net, 1, cltest::RoleFile(false), cltest::NetworkFile(GetParam().clientGroup, kPort));
  ASSERT_TRUE(server.ok() && client.ok()) << server.error() << client.error();
  ASSERT_GE(follow(server, client, 33, 44).count(), 0) << client.errors();
  // The client ends first: once the server is gone, its silence would be told.
  for (Instance* i : {&client, &server}) expectCleanExit(*i);
  // The other form is said once, with the address it reads as.
  EXPECT_EQ(client.errors(), std::string("colourlink: <ip> in \"data/configuration/networkSettings.xml\" is \"") +
                                 GetParam().clientGroup + "\", which is read as " + GetParam().serverGroup +
                                 " (a part that starts with 0 is octal, one with 0x hexadecimal, and the last of "
                                 "fewer than four parts fills the rest); write " +
                                 GetParam().serverGroup + " if that is the group meant\n");
  EXPECT_EQ(server.errors(), "");
  const std::string opening = cltest::Banner(GetParam().clientGroup, kPort, false) + kTrying + "bound \n";
  EXPECT_EQ(client.console().compare(0, opening.size(), opening), 0) << client.console();
}

INSTANTIATE_TEST_SUITE_P(Groups, GroupSpelling,
                         testing::Values(Spelling{"Shortened", "239.0.0.1", "239.1"},
                                         Spelling{"ZeroPadded", "239.0.0.1", "239.000.000.001"},
                                         Spelling{"Octal", "239.255.62.55", "239.255.076.067"}),
                         [](const testing::TestParamInfo<Spelling>& info) { return std::string(info.param.name); });

// Two servers on one group: a client says so, naming both, and says when one is left.
TEST_F(Field, ClientNamesASecondServerAndSaysWhenOneIsLeft) {
  auto serverA = start(0, true);
  auto serverB = start(2, true);
  auto client = start(1, false);
  ASSERT_TRUE(serverA->ok() && serverB->ok() && client->ok());
  const std::string a = net.address(0) + ":" + std::to_string(kPort), b = net.address(2) + ":" + std::to_string(kPort);
  ASSERT_TRUE(WaitForErrors(*client, "records from two senders on 239.255.76.70:20293: ")) << client->errors();
  const std::string line = client->errors();
  EXPECT_NE(line.find(a), std::string::npos) << line;
  EXPECT_NE(line.find(b), std::string::npos) << line;

  expectCleanExit(*serverB);
  EXPECT_TRUE(WaitForErrors(*client, "records from one sender again on 239.255.76.70:20293: " + a)) << client->errors();
  EXPECT_EQ(cltest::CountOf(client->errors(), "records from two senders"), 1u) << client->errors();
  for (Instance* i : {serverA.get(), client.get()}) expectCleanExit(*i);
}

// Two servers on one group and a client told which one is its server: it follows that
// one only, never showing the other's colour, and tells no second sender.
TEST_F(Field, ClientWithAServerAddressFollowsThatServerOnly) {
  auto serverA = start(0, true);
  auto serverB = start(2, true);
  auto client = std::make_unique<Instance>(net, 1, cltest::RoleFile(false), cltest::NetworkFile(kGroup, kPort),
                                           std::vector<std::string>{}, 30000,
                                           std::vector<std::string>{"--server-address", net.address(0)});
  ASSERT_TRUE(serverA->ok() && serverB->ok() && client->ok()) << client->error();
  ASSERT_GE(follow(*serverA, *client, 11, 12).count(), 0);
  ASSERT_TRUE(serverB->x().movePointer(serverB->window(), 200, 100));
  // Server B now sends red 200, green 100 every frame; a client that took its records
  // would show them within a few frames.
  Rgb shown;
  EXPECT_FALSE(client->waitFor([](const Rgb& c) { return c.r == 200 && c.g == 100; }, 3000, &shown))
      << "client shows server B's colour";
  EXPECT_EQ(shown.r, 11);
  EXPECT_EQ(shown.g, 12);
  ASSERT_GE(follow(*serverA, *client, 30, 40).count(), 0);
  EXPECT_NE(client->errors().find("only records from the server " + net.address(0) +
                                  " are applied on 239.255.76.70:20293; the system delivers none from other senders"),
            std::string::npos)
      << client->errors();
  EXPECT_EQ(client->errors().find("two senders"), std::string::npos) << client->errors();
  for (Instance* i : {serverA.get(), serverB.get(), client.get()}) expectCleanExit(*i);
}

// A server that dies: the client says when the records stop and when they come back.
TEST_F(Field, ClientSaysWhenRecordsStopAndWhenTheyComeBack) {
  auto server = start(0, true);
  auto client = start(1, false);
  ASSERT_TRUE(server->ok() && client->ok());
  ASSERT_GE(follow(*server, *client, 11, 12).count(), 0);
  ASSERT_EQ(kill(server->pid(), SIGKILL), 0);
  const std::string from = net.address(0) + ":" + std::to_string(kPort);
  EXPECT_TRUE(WaitForErrors(*client, "no record for 2.5 s on 239.255.76.70:20293 (the last came from " + from + ")"))
      << client->errors();
  Rgb shown;
  ASSERT_TRUE(client->x().averageColour(client->window(), &shown));
  EXPECT_EQ(shown.r, 11);  // the last colour stays

  server = start(0, true);
  ASSERT_TRUE(server->ok());
  EXPECT_TRUE(WaitForErrors(*client, "records again on 239.255.76.70:20293 from " + from)) << client->errors();
  EXPECT_EQ(cltest::CountOf(client->errors(), "no record for 2.5 s"), 1u) << client->errors();
  for (Instance* i : {server.get(), client.get()}) expectCleanExit(*i);
  EXPECT_EQ(client->console().find("can't bind"), std::string::npos);
}

// A link far too slow for the records: the server never waits in the send, so its window
// keeps following the pointer and Escape ends it; the drops are told once.
TEST_F(Field, ServerOnACongestedLinkDropsRecordsAndStillEndsOnEscape) {
  ASSERT_EQ(cltest::Run([&] {
              std::vector<std::string> argv = net.enter(0);
              for (const char* a : {"tc", "qdisc", "add", "dev", "cl0", "root", "tbf", "rate", "1kbit", "burst",
                                    "1600", "limit", "1000000"})
                argv.push_back(a);
              return argv;
            }()),
            0);
  auto server = start(0, true);
  ASSERT_TRUE(server->ok());
  EXPECT_TRUE(WaitForErrors(*server, "records to 239.255.76.70:20293 are dropped while the send queue is full"))
      << server->errors();
  for (int x : {50, 150}) {
    ASSERT_TRUE(server->x().movePointer(server->window(), x, 60));
    EXPECT_TRUE(server->waitFor([&](const Rgb& c) { return c.r == x && c.g == 60; }, kWaitMs))
        << "the server's window stopped following the pointer";
  }
  const int status = server->pressEscapeAndWait(5000);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << " (-1: still running)";
  EXPECT_EQ(cltest::CountOf(server->errors(), "send queue is full"), 1u) << server->errors();
}

// The records waiting behind a congested link: the client must never fall more than a few
// records behind the server's newest. The server is stopped (SIGSTOP) while its queue is
// full; every record that still arrives was waiting at that moment, ahead of the newest one
// the server got out. Then it goes on (SIGCONT), and its next record comes after them.
// A queue that takes 256 records (Linux's default send buffer) shows a backlog of minutes.
TEST_F(Field, RecordsWaitingBehindACongestedLinkAreFew) {
  // The shortest send buffer holds 6 records (4608 bytes, 832 each, Linux 6); one more may be
  // on its way or already taken in by the member's socket.
  constexpr int kMostWaiting = 8;
  ASSERT_EQ(cltest::Run([&] {
              std::vector<std::string> argv = net.enter(0);
              for (const char* a : {"tc", "qdisc", "add", "dev", "cl0", "root", "tbf", "rate", "1kbit", "burst", "1600",
                                    "limit", "1000000"})
                argv.push_back(a);
              return argv;
            }()),
            0);
  const cltest::UdpPeer member(net, 1, cltest::MemberOf(kGroup, kPort));
  ASSERT_TRUE(member.ok()) << member.error();
  auto server = start(0, true);
  ASSERT_TRUE(server->ok());
  // Said once the server's queue is full: from then on it is as long as it gets.
  ASSERT_TRUE(WaitForErrors(*server, "are dropped while the send queue is full")) << server->errors();
  const auto counter = [](const cltest::Bytes& record) {
    return record.size() == 16 ? static_cast<uint32_t>(record[12] | record[13] << 8 | record[14] << 16 |
                                                       static_cast<uint32_t>(record[15]) << 24)
                               : UINT32_MAX;
  };

  member.drain();
  ASSERT_EQ(kill(server->pid(), SIGSTOP), 0);
  int waiting = 0;
  uint32_t last = 0;
  cltest::Bytes record;
  // At 1 kbit/s a record takes under half a second; 3 s without one is the end of the queue.
  while (waiting <= kMostWaiting && member.receive(&record, 3000)) {
    ++waiting;
    last = counter(record);
  }
  ASSERT_EQ(kill(server->pid(), SIGCONT), 0);
  EXPECT_LE(waiting, kMostWaiting) << "records still waiting when the server stopped";
  EXPECT_GT(waiting, 0) << "nothing waited: the link was not congested";
  member.drain();
  ASSERT_TRUE(member.receive(&record, 10000)) << "no record after the server went on";
  EXPECT_GT(counter(record), last) << "a record sent later came ahead of one that waited";
  RecordProperty("records_waiting_at_stop", std::to_string(waiting));
  expectCleanExit(*server);
}

// A group written as a host name is never looked up, so a resolver that does not answer
// cannot stall the program: it says so and still ends on Escape at once.
TEST_F(Field, GroupGivenAsAHostNameIsNeverLookedUp) {
  // A name server on the test network that nobody runs: a lookup would wait for it.
  const std::string resolv = dir.write("resolv.conf", "nameserver 198.51.100.99\noptions timeout:5 attempts:2\n");
  const std::vector<std::string> withDeafResolver = {
      "unshare", "-m", "sh", "-c", "mount --bind " + resolv + " /etc/resolv.conf && exec \"$0\""};
  for (bool isServer : {true, false}) {
    SCOPED_TRACE(isServer ? "server" : "client");
    Instance instance(net, 0, cltest::RoleFile(isServer), cltest::NetworkFile("colours.example.org", kPort),
                      withDeafResolver);
    ASSERT_TRUE(instance.ok()) << instance.error();
    EXPECT_TRUE(WaitForErrors(instance, "is \"colours.example.org\", a name: write the group as four numbers"))
        << instance.errors();
    const int status = instance.pressEscapeAndWait(5000);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << " (-1: still running)";
    EXPECT_EQ(instance.console().find("conneted"), std::string::npos);
    EXPECT_EQ(instance.console().find("bound"), std::string::npos);
  }
}

}  // namespace
