// The whole program as its users run it: one server and clients on separate hosts of one
// network, each with its own working directory and screen. The pointer is moved over the
// server's window with real X input, and every window is read back from its X server.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <thread>
#include <vector>

#include "instances_test.h"
#include "programs.h"
#include "udp_peer.h"

namespace {

using cltest::Instance;
using cltest::Rgb;

constexpr const char* kGroup = "239.255.76.67";
constexpr int kPort = 20290;
constexpr int kWaitMs = 20000;
// A Windows program under Wine starts, follows and ends far slower than a Linux one on a
// loaded machine of 2 cores: its waits are generous.
constexpr int kWineWindowMs = 180000;
constexpr int kWineWaitMs = 90000;
constexpr int kWineExitMs = 120000;

bool ServerBlue(int b) { return b >= 127 && b <= 254; }

class Hosts : public cltest::InstancesTest<3> {
 protected:
  Hosts() : InstancesTest(kGroup, kPort) {}

  // Moves the pointer over the server's window and waits until the server shows the
  // colour of that position; returns it.
  Rgb pointAt(Instance& server, int x, int y) {
    EXPECT_TRUE(waitForFirstFrame(server, waitMs_));
    EXPECT_TRUE(server.x().movePointer(server.window(), x, y));
    Rgb shown;
    const int r = x % 255, g = y % 255;
    EXPECT_TRUE(server.waitFor([&](const Rgb& c) { return c.r == r && c.g == g && ServerBlue(c.b); }, waitMs_, &shown))
        << "server shows " << cltest::ToString(shown) << " for the pointer at " << x << ", " << y;
    return shown;
  }

  // Waits until a client shows the server's red and green (`server` as pointAt gave it) and
  // the blue the server shows at the same moment: blue moves with the clock, up to six steps
  // a second, so it is read from the server's window right after each reading of the
  // client's, never from the older `server` (on a loaded machine the client may be read
  // seconds after it, and blue would have moved beyond any bound). Three steps cover the
  // time between the two readings and the record's way across the network.
  void expectFollows(Instance& client, Instance& serverInstance, const Rgb& server, const char* what) {
    Rgb shown, serverNow = server;
    EXPECT_TRUE(client.waitFor(
        [&](const Rgb& c) {
          if (!serverInstance.x().averageColour(serverInstance.window(), &serverNow)) return false;
          return c.r == server.r && c.g == server.g && serverNow.r == server.r && serverNow.g == server.g &&
                 std::abs(c.b - serverNow.b) <= 3;
        },
        waitMs_, &shown))
        << what << " shows " << cltest::ToString(shown) << ", server " << cltest::ToString(serverNow);
  }

  int waitMs_ = kWaitMs;  // how long pointAt and expectFollows wait
};

TEST_F(Hosts, ClientsFollowTheServersPointerAcrossTheNetwork) {
  auto server = start(0, true);
  auto client1 = start(1, false);
  auto client2 = start(2, false);
  ASSERT_TRUE(server->ok() && client1->ok() && client2->ok());

  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{120, 80}, {300, 250}, {499, 299}}) {
    SCOPED_TRACE("pointer at " + std::to_string(x) + ", " + std::to_string(y));
    const Rgb colour = pointAt(*server, x, y);
    expectFollows(*client1, *server, colour, "client 1");
    expectFollows(*client2, *server, colour, "client 2");
  }

  for (Instance* i : {server.get(), client1.get(), client2.get()}) expectCleanExit(*i);

  const std::string serverLog = server->console();
  EXPECT_EQ(serverLog, cltest::Banner(kGroup, kPort, true) + "conneted \n") << "the server prints nothing after connecting";
  for (Instance* client : {client1.get(), client2.get()}) {
    const std::string log = client->console();
    const std::string opening = cltest::Banner(kGroup, kPort, false) + "---------- trying to bind --------- \nbound \n";
    ASSERT_EQ(log.compare(0, opening.size(), opening), 0) << log;
    // Everything after the opening lines is one line per frame that took records in.
    size_t lines = 0;
    for (size_t at = opening.size(); at < log.size(); ++lines) {
      const size_t end = log.find('\n', at);
      ASSERT_NE(end, std::string::npos) << "unterminated line in " << log.substr(at);
      EXPECT_EQ(log.compare(at, 15, "got a packet ! "), 0) << log.substr(at, end - at);
      at = end + 1;
    }
    EXPECT_GT(lines, 0u);
  }
}

TEST_F(Hosts, ClientsStartedFirstShowGreyThenPickUpTheServer) {
  auto client1 = start(1, false);
  auto client2 = start(2, false);
  ASSERT_TRUE(client1->ok() && client2->ok());
  for (Instance* client : {client1.get(), client2.get()}) {
    Rgb shown;
    EXPECT_TRUE(client->waitFor([](const Rgb& c) { return c == Rgb{200, 200, 200}; }, kWaitMs, &shown))
        << cltest::ToString(shown);
  }
  // Nothing is on the group yet, so the grey stays.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  for (Instance* client : {client1.get(), client2.get()}) {
    Rgb shown;
    ASSERT_TRUE(client->x().averageColour(client->window(), &shown));
    EXPECT_EQ(shown, (Rgb{200, 200, 200}));
    EXPECT_EQ(client->console().find("got a packet"), std::string::npos);
  }

  auto server = start(0, true);
  ASSERT_TRUE(server->ok());
  // The pointer has not moved over the server's window: red and green are 0.
  for (Instance* client : {client1.get(), client2.get()}) {
    Rgb shown;
    EXPECT_TRUE(client->waitFor([](const Rgb& c) { return c.r == 0 && c.g == 0 && ServerBlue(c.b); }, kWaitMs,
                                &shown))
        << cltest::ToString(shown);
  }
  const Rgb colour = pointAt(*server, 40, 260);
  expectFollows(*client1, *server, colour, "client 1");
  expectFollows(*client2, *server, colour, "client 2");
}

TEST_F(Hosts, ALoneClientAppliesCraftedDatagramsAsRecords) {
  auto client = start(1, false);
  ASSERT_TRUE(client->ok());
  ASSERT_TRUE(client->waitFor([](const Rgb& c) { return c == Rgb{200, 200, 200}; }, kWaitMs));
  // Datagrams from a test sender on another host, crafted byte by byte.
  cltest::UdpPeerOptions ttlOne;
  ttlOne.ttl = 1;
  const cltest::UdpPeer sender(net, 0, ttlOne);
  ASSERT_TRUE(sender.ok()) << sender.error();
  auto send = [&](const std::vector<cltest::Bytes>& datagrams) {
    for (const auto& d : datagrams) EXPECT_TRUE(sender.send(kGroup, kPort, d));
  };

  // Four bytes: the missing ones read as zero.
  send({{0xC8, 0x00, 0x00, 0x00}});
  Rgb shown;
  EXPECT_TRUE(client->waitFor([](const Rgb& c) { return c == Rgb{200, 0, 0}; }, kWaitMs, &shown))
      << cltest::ToString(shown);

  // An empty and a 20-byte datagram ahead of a record: the record still shows, the 20-byte
  // datagram (which would read as red 64, green 64, blue 64) never does.
  const std::vector<unsigned char> twenty(20, 0x40);
  send({{}, twenty, {10, 0, 0, 0, 20, 0, 0, 0, 30, 0, 0, 0, 0, 0, 0, 0}});
  bool sawTwenty = false;
  EXPECT_TRUE(client->waitFor(
      [&](const Rgb& c) {
        sawTwenty = sawTwenty || c == Rgb{64, 64, 64};
        return c == Rgb{10, 20, 30};
      },
      kWaitMs, &shown))
      << cltest::ToString(shown);
  EXPECT_FALSE(sawTwenty);

  expectCleanExit(*client);
  const std::string log = client->console();
  EXPECT_NE(log.find("got a packet ! 200 0 0 \n"), std::string::npos) << log;
  EXPECT_NE(log.find("got a packet ! 10 20 30 \n"), std::string::npos) << log;
  EXPECT_EQ(log.find("1077952576"), std::string::npos) << "the 20-byte datagram was applied:\n" << log;
}

// --- Windows and Linux machines on one network ------------------------------------------
// The Windows build (given as --program=colourlink-windows=PATH) runs under Wine on its host,
// behind scripts/wine-run.sh with a Wine prefix of its own; its window is a real X window on
// its host's Xvfb screen like any other.

class MixedHosts : public Hosts {
 protected:
  void SetUp() override {
    Hosts::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    exe_ = cltest::ProgramPath("colourlink-windows");
    if (exe_.empty() || cltest::ReadFile(exe_).empty()) {
      GTEST_SKIP() << "no Windows build of colourlink given (--program=colourlink-windows=PATH)";
    }
    if (cltest::ReadFile(COLOURLINK_WINE_LOADER).empty()) GTEST_SKIP() << "Wine is not installed";
    waitMs_ = kWineWaitMs;
  }

  // The Windows program on `host`, in a folder that `prepare` fills.
  std::unique_ptr<Instance> startWindows(int host, const std::string& program,
                                         const std::function<void(const cltest::InstanceFolder&)>& prepare) {
    auto instance = std::make_unique<Instance>(net, host, program,
                                               std::vector<std::string>{COLOURLINK_WINE_RUN, COLOURLINK_WINE_TEMPLATE},
                                               prepare, kWineWindowMs);
    EXPECT_TRUE(instance->ok()) << instance->error();
    return instance;
  }
  std::unique_ptr<Instance> startWindows(int host, bool server) {
    return startWindows(host, exe_, [server](const cltest::InstanceFolder& f) { f.configure(server, kGroup, kPort); });
  }

  std::string exe_;
};

TEST_F(MixedHosts, LinuxClientsFollowAWindowsServer) {
  auto server = startWindows(0, true);
  auto client1 = start(1, false);
  auto client2 = start(2, false);
  ASSERT_TRUE(server->ok() && client1->ok() && client2->ok());

  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{120, 80}, {300, 250}}) {
    SCOPED_TRACE("pointer at " + std::to_string(x) + ", " + std::to_string(y));
    const Rgb colour = pointAt(*server, x, y);
    expectFollows(*client1, *server, colour, "client 1");
    expectFollows(*client2, *server, colour, "client 2");
  }
  for (Instance* i : {server.get(), client1.get(), client2.get()}) expectCleanExit(*i, kWineExitMs);
  // The same bytes on both platforms.
  EXPECT_EQ(server->console(), cltest::Banner(kGroup, kPort, true) + "conneted \n");
}

TEST_F(MixedHosts, AWindowsClientFollowsALinuxServer) {
  auto server = start(0, true);
  auto client = startWindows(1, false);
  ASSERT_TRUE(server->ok() && client->ok());

  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{60, 200}, {450, 30}}) {
    SCOPED_TRACE("pointer at " + std::to_string(x) + ", " + std::to_string(y));
    const Rgb colour = pointAt(*server, x, y);
    expectFollows(*client, *server, colour, "the Windows client");
  }
  for (Instance* i : {server.get(), client.get()}) expectCleanExit(*i, kWineExitMs);
  const std::string opening = cltest::Banner(kGroup, kPort, false) + "---------- trying to bind --------- \nbound \n";
  const std::string log = client->console();
  EXPECT_EQ(log.compare(0, opening.size(), opening), 0) << log;
  EXPECT_NE(log.find("got a packet ! "), std::string::npos) << log;
}

// One key for the room, on both platforms: a Windows client given it (through <key>, its
// file in the data folder) follows a keyed Linux server, whose records only a client with
// the key takes in.
TEST_F(MixedHosts, AWindowsClientWithTheRoomsKeyFollowsAKeyedLinuxServer) {
  const std::string key = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef\n";
  cltest::TempDir keys;
  const std::string serverKey = keys.write("room.key", key);
  ASSERT_EQ(::chmod(serverKey.c_str(), 0600), 0);
  auto server = std::make_unique<Instance>(net, 0, cltest::RoleFile(true), cltest::NetworkFile(kGroup, kPort),
                                           std::vector<std::string>{}, 30000,
                                           std::vector<std::string>{"--key", serverKey});
  ASSERT_TRUE(server->ok()) << server->error();
  auto client = startWindows(1, exe_, [&](const cltest::InstanceFolder& f) {
    f.writeRole(cltest::RoleFile(false));
    f.writeNetwork(cltest::NetworkFileWith("        <ip>" + std::string(kGroup) + "</ip>\n        <port>" +
                                           std::to_string(kPort) + "</port>\n        <key>room.key</key>\n"));
    f.write("data/room.key", key);
  });
  ASSERT_TRUE(client->ok());
  const Rgb colour = pointAt(*server, 200, 100);
  expectFollows(*client, *server, colour, "the Windows client");
  for (Instance* i : {server.get(), client.get()}) expectCleanExit(*i, kWineExitMs);
  const std::string log = client->console();
  EXPECT_NE(log.find("got a packet ! 200 100 "), std::string::npos) << log;
}

// The release as a user gets it: the zip (--program=colourlink-windows-zip=PATH) unpacked
// into an empty folder, the program started there with the files it ships.
TEST_F(MixedHosts, TheReleaseZipRunsFromAnEmptyFolder) {
  const std::string zip = cltest::ProgramPath("colourlink-windows-zip");
  if (zip.empty() || cltest::ReadFile(zip).empty()) GTEST_SKIP() << "no Windows release zip given";
  auto client = startWindows(1, "colourlink.exe", [&](const cltest::InstanceFolder& f) {
    // Emptied first: only what the zip holds is there.
    std::error_code error;
    std::filesystem::remove_all(f.path() + "/data", error);
    cltest::SpawnOptions in;
    in.workDir = f.path();
    EXPECT_EQ(cltest::Run({"cmake", "-E", "tar", "xf", zip}, in), 0);
    for (const char* file : {"colourlink.exe", "colourlink-monitor.exe", "README.txt", cltest::kRolePath,
                             cltest::kNetworkPath}) {
      EXPECT_FALSE(cltest::ReadFile(f.path() + "/" + file).empty()) << file << " is not in the zip";
    }
  });
  ASSERT_TRUE(client->ok());
  Rgb shown;
  EXPECT_TRUE(client->waitFor([](const Rgb& c) { return c == Rgb{200, 200, 200}; }, kWineWaitMs, &shown))
      << cltest::ToString(shown);
  ASSERT_TRUE(client->waitForConsole("bound \n", 1, kWineWaitMs)) << client->console();
  expectCleanExit(*client, kWineExitMs);
  // The shipped files: a client of the shipped group and port.
  EXPECT_EQ(client->console(),
            cltest::Banner("239.255.76.67", 20290, false) + "---------- trying to bind --------- \nbound \n");
}

// --- ARM machines among x86-64 ones -----------------------------------------------------
// The programs of the arm64 and armhf packages (--program=colourlink-arm64=PATH and
// --program=colourlink-armhf=PATH, unpacked by the ARM passes of scripts/test.sh) run under
// qemu-user on their hosts, with Mesa's softpipe: llvmpipe's code generator does not finish
// a frame under emulation.

struct Machine {
  const char* name;
  const char* program;  // the --program name; "colourlink" runs natively
  const char* qemu;     // the emulator's path ("" when it is not installed), or nullptr
};
const Machine kX86{"x86-64", "colourlink", nullptr};
const Machine kArm64{"arm64", "colourlink-arm64", COLOURLINK_QEMU_AARCH64};
const Machine kArmhf{"armhf", "colourlink-armhf", COLOURLINK_QEMU_ARM};

// An emulated program starts, follows and ends slower than a native one on a loaded
// machine of 2 cores: its waits are generous.
constexpr int kEmulatedWindowMs = 120000;
constexpr int kEmulatedWaitMs = 60000;
constexpr int kEmulatedExitMs = 60000;

// The command line that runs `machine`'s program; empty when this machine lacks it.
std::vector<std::string> CommandOf(const Machine& machine, std::string* missing) {
  const std::string program = cltest::ProgramPath(machine.program);
  if (program.empty() || cltest::ReadFile(program).empty()) {
    *missing = std::string("no ") + machine.name + " build of colourlink given (--program=" + machine.program + "=PATH)";
    return {};
  }
  if (!machine.qemu) return {program};
  if (std::string(machine.qemu).empty()) {
    *missing = std::string("no qemu-user for ") + machine.name + " (scripts/setup.sh --test-tools installs it)";
    return {};
  }
  return {"env", "GALLIUM_DRIVER=softpipe", machine.qemu, "-L", "/", program};
}

struct Room {
  Machine server, client1, client2;
};

void PrintTo(const Room& room, std::ostream* os) {
  *os << room.server.name << " server, " << room.client1.name << " and " << room.client2.name << " clients";
}

std::string RoomName(const ::testing::TestParamInfo<Room>& info) {
  std::string name = std::string(info.param.server.name) + "_serves_" + info.param.client1.name + "_and_" +
                     info.param.client2.name;
  for (char& c : name) {
    if (c == '-') c = '_';
  }
  return name;
}

class ArmHosts : public Hosts, public ::testing::WithParamInterface<Room> {
 protected:
  void SetUp() override {
    Hosts::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    for (const Machine* m : {&GetParam().server, &GetParam().client1, &GetParam().client2}) {
      std::string missing;
      if (CommandOf(*m, &missing).empty()) GTEST_SKIP() << missing;
    }
    waitMs_ = kEmulatedWaitMs;
  }

  std::unique_ptr<Instance> startOn(int host, const Machine& machine, bool server) {
    if (!machine.qemu) return start(host, server);
    std::string missing;
    std::vector<std::string> launcher = CommandOf(machine, &missing);
    const std::string program = launcher.back();
    launcher.pop_back();
    auto instance = std::make_unique<Instance>(
        net, host, program, launcher,
        [server](const cltest::InstanceFolder& f) { f.configure(server, kGroup, kPort); }, kEmulatedWindowMs);
    EXPECT_TRUE(instance->ok()) << machine.name << ": " << instance->error();
    return instance;
  }
};

// Every machine prints the bytes the x86-64 program prints: the server its banner and
// "conneted", a client its banner, the bind lines and then only "got a packet" lines.
TEST_P(ArmHosts, ClientsFollowTheServerAndEveryMachinePrintsTheSameLines) {
  const Room& room = GetParam();
  auto server = startOn(0, room.server, true);
  auto client1 = startOn(1, room.client1, false);
  auto client2 = startOn(2, room.client2, false);
  ASSERT_TRUE(server->ok() && client1->ok() && client2->ok());

  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{120, 80}, {300, 250}}) {
    SCOPED_TRACE("pointer at " + std::to_string(x) + ", " + std::to_string(y));
    const Rgb colour = pointAt(*server, x, y);
    expectFollows(*client1, *server, colour, room.client1.name);
    expectFollows(*client2, *server, colour, room.client2.name);
  }
  for (Instance* i : {server.get(), client1.get(), client2.get()}) expectCleanExit(*i, kEmulatedExitMs);

  EXPECT_EQ(server->console(), cltest::Banner(kGroup, kPort, true) + "conneted \n") << room.server.name;
  const std::string opening = cltest::Banner(kGroup, kPort, false) + "---------- trying to bind --------- \nbound \n";
  for (const auto& [client, machine] : {std::pair{client1.get(), room.client1}, std::pair{client2.get(), room.client2}}) {
    const std::string log = client->console();
    ASSERT_EQ(log.compare(0, opening.size(), opening), 0) << machine.name << ":\n" << log;
    size_t lines = 0;
    for (size_t at = opening.size(); at < log.size(); ++lines) {
      const size_t end = log.find('\n', at);
      ASSERT_NE(end, std::string::npos) << machine.name << ": unterminated line in " << log.substr(at);
      // The line as the x86-64 program writes it for the numbers it holds.
      int r = -1, g = -1, b = -1;
      const std::string line = log.substr(at, end - at + 1);
      EXPECT_EQ(std::sscanf(line.c_str(), "got a packet ! %d %d %d", &r, &g, &b), 3) << machine.name << ": " << line;
      EXPECT_EQ(line, "got a packet ! " + std::to_string(r) + " " + std::to_string(g) + " " + std::to_string(b) + " \n")
          << machine.name;
      at = end + 1;
    }
    EXPECT_GT(lines, 0u) << machine.name;
  }
}

// Each ARM program with an x86-64 server or client, and the other way round.
INSTANTIATE_TEST_SUITE_P(Rooms, ArmHosts,
                         ::testing::Values(Room{kX86, kArm64, kArmhf}, Room{kArm64, kArmhf, kX86},
                                           Room{kArmhf, kX86, kArm64}),
                         RoomName);

// What the programs print without a window: the same bytes on standard output and
// standard error, and the same status, from the ARM programs as from the x86-64 one.
class ArmPrograms : public ::testing::TestWithParam<std::vector<std::string>> {};

struct Printed {
  int status;
  std::string out, err;
};

Printed RunCapturing(std::vector<std::string> argv) {
  cltest::TempDir dir;
  cltest::SpawnOptions options;
  options.stdoutPath = dir.path() + "/out";
  options.stderrPath = dir.path() + "/err";
  options.workDir = dir.path();
  const int status = cltest::Run(argv, options);
  return {status, cltest::ReadFile(options.stdoutPath), cltest::ReadFile(options.stderrPath)};
}

TEST_P(ArmPrograms, PrintWhatTheX86ProgramPrints) {
  std::string missing;
  const std::vector<std::string> native = CommandOf(kX86, &missing);
  ASSERT_FALSE(native.empty()) << missing;
  std::vector<std::string> argv = native;
  argv.insert(argv.end(), GetParam().begin(), GetParam().end());
  const Printed expected = RunCapturing(argv);
  for (const Machine* m : {&kArm64, &kArmhf}) {
    std::vector<std::string> emulated = CommandOf(*m, &missing);
    if (emulated.empty()) GTEST_SKIP() << missing;
    emulated.insert(emulated.end(), GetParam().begin(), GetParam().end());
    const Printed got = RunCapturing(emulated);
    EXPECT_EQ(got.status, expected.status) << m->name;
    EXPECT_EQ(got.out, expected.out) << m->name;
    EXPECT_EQ(got.err, expected.err) << m->name;
  }
}

INSTANTIATE_TEST_SUITE_P(Options, ArmPrograms,
                         ::testing::Values(std::vector<std::string>{"--help"}, std::vector<std::string>{"--version"},
                                           std::vector<std::string>{"--fps", "+5"},
                                           std::vector<std::string>{"--data", "no-such-folder"}));

}  // namespace
