// The program's command line as a person uses it: what it prints and how it ends without
// a window, and what each option does to a real window on a private X server, read back
// with the X tools a person would use (xprop, xwininfo) and the monitor.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>
#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "instance.h"
#include "instance_folder.h"
#include "networkPacket.h"
#include "process.h"
#include "programs.h"
#include "text.h"
#include "udp_peer.h"
#include "waiting.h"
#include "xvfb.h"
#include "xwindow.h"

// Last: Xlib's macros (None, Bool) would clash with the names above.
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>

namespace {

using namespace std::chrono_literals;

const char kGroup[] = "239.255.76.67";
constexpr int kPort = 20290;
constexpr int kWaitMs = 30000;

cltest::Bytes Record(const cltest::Rgb& colour, uint32_t counter) {
  const clrecord::RecordBytes wire =
      clrecord::EncodeRecord(networkPacket{colour.r, colour.g, colour.b, static_cast<int32_t>(counter)});
  return cltest::Bytes(wire.begin(), wire.end());
}

struct Ended {
  int status = -1;  // exit status; -1 when it did not end by itself in time
  std::string out, err;
};

// Runs the program to its end with no display at all: any attempt to open a window would
// fail loudly (status 1, a message on stderr).
// Runs colourlink with `args`, or, without `addProgram`, `args` as the whole command.
Ended RunWithoutDisplay(const std::vector<std::string>& args, const std::string& workDir, bool addProgram = true) {
  std::vector<std::string> argv;
  if (addProgram) argv.push_back(cltest::ColourlinkPath());
  argv.insert(argv.end(), args.begin(), args.end());
  cltest::SpawnOptions options;
  options.env = {"DISPLAY="};
  options.stdoutPath = workDir + "/out";
  options.stderrPath = workDir + "/err";
  options.workDir = workDir;
  Ended ended;
  const cltest::Child child = cltest::Spawn(argv, options);
  int status = 0;
  if (child.pid > 0 && cltest::WaitFor(child.pid, 10000, &status) && WIFEXITED(status)) {
    ended.status = WEXITSTATUS(status);
  } else {
    cltest::Stop(child.pid);
  }
  ended.out = cltest::ReadFile(options.stdoutPath);
  ended.err = cltest::ReadFile(options.stderrPath);
  return ended;
}

// Standard output of a command, or "" when it fails.
std::string Output(const std::vector<std::string>& argv) {
  cltest::TempDir dir;
  cltest::SpawnOptions options;
  options.stdoutPath = dir.path() + "/out";
  if (cltest::Run(argv, options) != 0) return "";
  return cltest::ReadFile(options.stdoutPath);
}

using Files = std::vector<std::pair<std::string, std::string>>;

// The configuration of a server or a client on the shipped group and port.
Files Configuration(bool server) {
  return {{cltest::kRolePath, cltest::RoleFile(server)}, {cltest::kNetworkPath, cltest::NetworkFile(kGroup, kPort)}};
}

// The id of an instance's window as the X tools take it.
std::string WindowId(const cltest::Instance& instance) {
  std::ostringstream id;
  id << "0x" << std::hex << instance.window();
  return id.str();
}

bool Near(const cltest::Rgb& a, const cltest::Rgb& b) {
  return std::abs(a.r - b.r) <= 1 && std::abs(a.g - b.g) <= 1 && std::abs(a.b - b.b) <= 1;
}

// Sends one colour to the group every 20 ms until every client shows it, for at most
// kWaitMs. True when they all did.
bool SendUntilShown(const std::vector<cltest::Instance*>& clients, const cltest::Rgb& colour, uint32_t* counter) {
  cltest::UdpPeer sender(cltest::SenderOn());
  if (!sender.ok()) return false;
  return cltest::PollUntil(
      kWaitMs,
      [&] {
        sender.send(kGroup, kPort, Record(colour, (*counter)++));
        for (cltest::Instance* client : clients) {
          cltest::Rgb seen;
          if (!client->x().averageColour(client->window(), &seen) || !Near(seen, colour)) return false;
        }
        return true;
      },
      20ms);
}

// ---- without a window ----------------------------------------------------------------

struct ExitCase {
  std::vector<std::string> args;
  int status;
  std::string out;  // exact, or a prefix when it ends with "..."
  std::string err;  // exact
};

void PrintTo(const ExitCase& c, std::ostream* os) {
  *os << "colourlink";
  for (const std::string& a : c.args) *os << " '" << a << "'";
}

class EndsWithoutWindow : public ::testing::TestWithParam<ExitCase> {};

TEST_P(EndsWithoutWindow, StatusAndOutput) {
  const ExitCase& c = GetParam();
  cltest::TempDir dir;
  const Ended ended = RunWithoutDisplay(c.args, dir.path());
  EXPECT_EQ(ended.status, c.status);
  EXPECT_EQ(ended.err, c.err);
  const std::string dots = "...";
  if (c.out.size() >= dots.size() && c.out.compare(c.out.size() - dots.size(), dots.size(), dots) == 0) {
    EXPECT_EQ(ended.out.rfind(c.out.substr(0, c.out.size() - dots.size()), 0), 0u) << ended.out;
  } else {
    EXPECT_EQ(ended.out, c.out);
  }
}

const char kVersionLine[] = "colourlink " COLOURLINK_VERSION "\n";

INSTANTIATE_TEST_SUITE_P(
    CommandLines, EndsWithoutWindow,
    ::testing::Values(
        ExitCase{{"--help"}, 0, "Usage: colourlink [OPTION]...\n...", ""},
        ExitCase{{"-h", "--fullscreen"}, 0, "Usage: colourlink [OPTION]...\n...", ""},
        ExitCase{{"--version"}, 0, kVersionLine, ""},
        ExitCase{{"--version", "--data", "/no/such/folder"}, 0, kVersionLine, ""},
        ExitCase{{"--bogus"}, 2, "", "colourlink: unknown option '--bogus' (see --help)\n"},
        ExitCase{{"--help", "--bogus"}, 2, "", "colourlink: unknown option '--bogus' (see --help)\n"},
        ExitCase{{"--fps", "fast"}, 2, "",
                 "colourlink: bad --fps 'fast': give frames a second from 1 to 1000, or 0 for no cap\n"},
        ExitCase{{"--title"}, 2, "", "colourlink: option --title needs a value (see --help)\n"},
        ExitCase{{"--data", "/no/such/folder"}, 2, "",
                 "colourlink: no folder '/no/such/folder' for --data (No such file or directory)\n"},
        ExitCase{{"--data", "/etc/hostname"}, 2, "", "colourlink: no folder '/etc/hostname' for --data (not a folder)\n"}));

// A folder that loops back on itself, or that cannot be listed, ends the program as a
// missing one does, with the reason.
TEST(DataOption, AFolderThatCannotBeReadEndsTheProgramWithTheReason) {
  cltest::TempDir dir;
  ASSERT_EQ(symlink("loop", (dir.path() + "/loop").c_str()), 0);
  Ended ended = RunWithoutDisplay({"--data", dir.path() + "/loop"}, dir.path());
  EXPECT_EQ(ended.status, 2);
  EXPECT_EQ(ended.err, "colourlink: no folder '" + dir.path() + "/loop' for --data (Too many levels of symbolic links)\n");

  // Root lists any folder, so the unreadable one is tried as an ordinary user.
  const std::string closed = dir.path() + "/closed";
  ASSERT_EQ(mkdir(closed.c_str(), 0), 0);
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  ended = RunWithoutDisplay({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", cltest::ColourlinkPath(), "--data", closed},
                            dir.path(), false);
  EXPECT_EQ(ended.status, 2) << ended.err;
  EXPECT_EQ(ended.err, "colourlink: cannot read the folder '" + closed + "' given with --data (Permission denied)\n");
}

// ---- with a window -------------------------------------------------------------------

// One folder holds the configurations of two screens; --data picks one, given relative
// to the working directory or as an absolute path.
TEST(DataOption, TwoConfigurationsFromOneFolder) {
  const Files screens = {
      {"screens/a/configuration/networkId.xml", cltest::RoleFile(false)},
      {"screens/a/configuration/networkSettings.xml", cltest::NetworkFile("239.1.2.3", 20001)},
      {"screens/b/configuration/networkId.xml", cltest::RoleFile(true)},
      {"screens/b/configuration/networkSettings.xml", cltest::NetworkFile("239.4.5.6", 20002)}};
  cltest::Instance a({"--data", "screens/a"}, screens);
  ASSERT_TRUE(a.ok()) << a.error();
  // b's own working directory has an empty data/configuration/.
  cltest::Instance b({"--data", a.folder() + "/screens/b/"}, Files{});
  ASSERT_TRUE(b.ok()) << b.error();
  ASSERT_TRUE(a.waitForConsole("bound \n", 1, kWaitMs)) << a.console();
  ASSERT_TRUE(b.waitForConsole("conneted \n", 1, kWaitMs)) << b.console();
  EXPECT_NE(a.console().find(cltest::Banner("239.1.2.3", 20001, false)), std::string::npos) << a.console();
  EXPECT_NE(b.console().find(cltest::Banner("239.4.5.6", 20002, true)), std::string::npos) << b.console();
}

TEST(FullscreenOption, ClientCoversTheScreenWithTheReceivedColour) {
  cltest::Instance client({"--fullscreen"}, Configuration(false));
  ASSERT_TRUE(client.ok()) << client.error();
  ASSERT_TRUE(client.waitForConsole("bound \n", 1, kWaitMs)) << client.console();
  ASSERT_TRUE(client.x().waitForSize(client.window(), 640, 400, kWaitMs));

  uint32_t counter = 0;
  const cltest::Rgb colour{10, 120, 230};
  ASSERT_TRUE(SendUntilShown({&client}, colour, &counter));
  cltest::WindowGeometry geometry;
  ASSERT_TRUE(client.x().geometry(client.window(), &geometry));
  EXPECT_EQ(geometry.x, 0);
  EXPECT_EQ(geometry.y, 0);
  // Both far corners of the screen show the colour, not the bare root.
  for (const auto& corner : {std::make_pair(0, 0), std::make_pair(639, 399)}) {
    cltest::Rgb seen;
    ASSERT_TRUE(client.x().pixel(client.window(), corner.first, corner.second, &seen));
    EXPECT_TRUE(Near(seen, colour)) << cltest::ToString(seen);
  }
}

// Opaque pixels of the pointer as the X server shows it now; -1 when it cannot tell.
int VisiblePointerPixels(cltest::XClient& x) {
  int eventBase = 0, errorBase = 0;
  if (!XFixesQueryExtension(x.display(), &eventBase, &errorBase)) return -1;
  XFixesCursorImage* image = XFixesGetCursorImage(x.display());
  if (image == nullptr) return -1;
  int opaque = 0;
  for (int i = 0; i < image->width * image->height; ++i) {
    if ((image->pixels[i] >> 24) != 0) ++opaque;
  }
  XFree(image);
  return opaque;
}

// Over a full-screen client the pointer is hidden; the server keeps it, as its input.
TEST(FullscreenOption, HidesThePointerOnClientsOnly) {
  for (const bool server : {false, true}) {
    cltest::Instance instance({"--fullscreen"}, Configuration(server));
    ASSERT_TRUE(instance.ok()) << instance.error();
    ASSERT_TRUE(instance.waitForConsole(server ? "conneted \n" : "bound \n", 1, kWaitMs)) << instance.console();
    ASSERT_TRUE(instance.x().waitForSize(instance.window(), 640, 400, kWaitMs));
    ASSERT_TRUE(instance.x().movePointer(instance.window(), 320, 200));
    int visible = -1;
    // The cursor changes once setup has run and the server has seen the pointer enter.
    cltest::PollUntil(kWaitMs, [&] {
      visible = VisiblePointerPixels(instance.x());
      return visible >= 0 && (server ? visible > 0 : visible == 0);
    });
    if (server) {
      EXPECT_GT(visible, 0) << "the server hid its pointer";
    } else {
      EXPECT_EQ(visible, 0) << "the client shows a pointer";
    }
  }
}

// A full-screen window placed elsewhere first still covers the screen from its corner.
TEST(FullscreenOption, CoversTheScreenFromAGivenPosition) {
  cltest::Instance client({"--fullscreen", "--position", "30,40"}, Configuration(false));
  ASSERT_TRUE(client.ok()) << client.error();
  ASSERT_TRUE(client.x().waitForSize(client.window(), 640, 400, kWaitMs));
  cltest::WindowGeometry geometry;
  ASSERT_TRUE(client.x().geometry(client.window(), &geometry));
  EXPECT_EQ(geometry.x, 0);
  EXPECT_EQ(geometry.y, 0);
}

struct WindowCase {
  std::vector<std::string> args;
  std::string nameLine;  // xprop's WM_NAME line
  int x, y;              // xwininfo's absolute upper-left corner; -1000: not checked
};

void PrintTo(const WindowCase& c, std::ostream* os) {
  for (const std::string& a : c.args) *os << " '" << a << "'";
}

class TitleAndPosition : public ::testing::TestWithParam<WindowCase> {};

TEST_P(TitleAndPosition, ReadBackWithXTools) {
  const WindowCase& c = GetParam();
  cltest::Instance instance(c.args, Configuration(false));
  ASSERT_TRUE(instance.ok()) << instance.error();
  ASSERT_TRUE(instance.waitForConsole("bound \n", 1, kWaitMs)) << instance.console();

  const std::string name = Output({"xprop", "-display", instance.display(), "-id", WindowId(instance), "WM_NAME"});
  EXPECT_EQ(name, c.nameLine);
  if (c.x == -1000) return;
  // The move may land a moment after the window is mapped.
  std::string info;
  const std::string want = "Absolute upper-left X:  " + std::to_string(c.x) + "\n  Absolute upper-left Y:  " +
                           std::to_string(c.y) + "\n";
  for (int i = 0; i < 100 && info.find(want) == std::string::npos; ++i) {
    info = Output({"xwininfo", "-display", instance.display(), "-id", WindowId(instance)});
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_NE(info.find(want), std::string::npos) << info;
}

INSTANTIATE_TEST_SUITE_P(
    Windows, TitleAndPosition,
    ::testing::Values(WindowCase{{}, "WM_NAME(STRING) = \n", -1000, -1000},
                      WindowCase{{"--title", "colourlink client 1"}, "WM_NAME(STRING) = \"colourlink client 1\"\n",
                                 -1000, -1000},
                      WindowCase{{"--position", "510,0"}, "WM_NAME(STRING) = \n", 510, 0},
                      WindowCase{{"--title=colourlink server", "--position=20,50"},
                                 "WM_NAME(STRING) = \"colourlink server\"\n", 20, 50}));

// A quiet client shows the same colours as a talkative one, and prints everything but the
// packet lines.
TEST(QuietOption, NoPacketLinesSameColours) {
  cltest::Instance quiet({"--quiet"}, Configuration(false));
  cltest::Instance loud({}, Configuration(false));
  ASSERT_TRUE(quiet.ok()) << quiet.error();
  ASSERT_TRUE(loud.ok()) << loud.error();
  ASSERT_TRUE(quiet.waitForConsole("bound \n", 1, kWaitMs)) << quiet.console();
  ASSERT_TRUE(loud.waitForConsole("bound \n", 1, kWaitMs)) << loud.console();

  uint32_t counter = 0;
  for (const cltest::Rgb& colour : {cltest::Rgb{10, 120, 230}, cltest::Rgb{250, 5, 77}}) {
    EXPECT_TRUE(SendUntilShown({&quiet, &loud}, colour, &counter)) << cltest::ToString(colour);
  }
  ASSERT_TRUE(loud.waitForConsole("got a packet ! 250 5 77 \n", 1, kWaitMs));
  const std::string console = quiet.console();
  EXPECT_EQ(console.find("got a packet"), std::string::npos) << console;
  EXPECT_NE(console.find("loaded multicast network settings:\n"), std::string::npos) << console;
  EXPECT_NE(console.find("I am the CLIENT\n"), std::string::npos) << console;
}

// A client whose frames wait on its socket shows and prints every colour sent; a server
// given the option keeps the cap's timer, says so once and sends as before.
TEST(FrameLockOption, ClientShowsTheColoursSentAndServerSaysItKeepsItsTimer) {
  cltest::Instance client({"--fps", "30", "--frame-lock"}, Configuration(false));
  ASSERT_TRUE(client.ok()) << client.error();
  ASSERT_TRUE(client.waitForConsole("bound \n", 1, kWaitMs)) << client.console();
  uint32_t counter = 0;
  for (const cltest::Rgb& colour : {cltest::Rgb{10, 120, 230}, cltest::Rgb{250, 5, 77}}) {
    EXPECT_TRUE(SendUntilShown({&client}, colour, &counter)) << cltest::ToString(colour);
  }
  EXPECT_TRUE(client.waitForConsole("got a packet ! 250 5 77 \n", 1, kWaitMs)) << client.console();

  cltest::Instance server({"--fps", "30", "--frame-lock"},
                          {{cltest::kRolePath, cltest::RoleFile(true)},
                           {cltest::kNetworkPath, cltest::NetworkFile(kGroup, kPort + 1)}});
  ASSERT_TRUE(server.ok()) << server.error();
  ASSERT_TRUE(server.waitForConsole("conneted \n", 1, kWaitMs)) << server.console();
  EXPECT_EQ(server.errors(), "colourlink: --frame-lock is for clients; the server keeps the frame-rate cap's own timer\n");
}

// Under Xvfb there is no vertical sync: without a cap the server sends hundreds of records
// a second. With --fps 30 the monitor must count about 30.
TEST(FpsOption, ServerSendsAtTheCappedRate) {
  cltest::Instance server({"--fps", "30"}, Configuration(true));
  ASSERT_TRUE(server.ok()) << server.error();
  ASSERT_TRUE(server.waitForConsole("conneted \n", 1, kWaitMs)) << server.console();

  cltest::TempDir dir;
  cltest::SpawnOptions options;
  options.stdoutPath = dir.path() + "/monitor.log";
  ASSERT_EQ(cltest::Run({cltest::ProgramPath("colourlink-monitor"), "--group", kGroup, "--port", std::to_string(kPort), "--seconds", "6"},
                        options),
            0);
  std::vector<double> rates;
  for (const std::string& line : cltest::Lines(cltest::ReadFile(options.stdoutPath))) {
    const size_t at = line.find(" rec/s");
    if (at == std::string::npos) continue;
    const size_t start = line.find_last_of(' ', at - 1);
    rates.push_back(std::stod(line.substr(start + 1, at - start - 1)));
  }
  ASSERT_GE(rates.size(), 4u) << cltest::ReadFile(options.stdoutPath);
  // The first second may have begun before the monitor listened.
  rates.erase(rates.begin());
  std::sort(rates.begin(), rates.end());
  const double median = rates[rates.size() / 2];
  EXPECT_GE(median, 24.0) << cltest::ReadFile(options.stdoutPath);
  EXPECT_LE(median, 33.0) << cltest::ReadFile(options.stdoutPath);
}

// ---- --check ---------------------------------------------------------------------------

const char kCleanValues[] =
    "data folder: data/\n"
    "role: client\n"
    "group: 239.255.76.67\n"
    "port: 20290\n"
    "interface: none (the system picks the network card)\n"
    "server: none (records from any sender are applied)\n";

struct CheckCase {
  const char* name;
  std::string role, network;  // the files; "": no such file
  std::vector<std::string> args;  // after --check
  int status;
  std::string out;  // exact; "": not checked
  std::string err;  // a part of standard error; "": standard error empty
};
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

class CheckOption : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CheckOption, PrintsTheValuesInEffectAndEveryProblem) {
  const CheckCase& c = GetParam();
  cltest::InstanceFolder folder;
  if (!c.role.empty()) folder.writeRole(c.role);
  if (!c.network.empty()) folder.writeNetwork(c.network);
  std::vector<std::string> args = {"--check"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const Ended ended = RunWithoutDisplay(args, folder.path());
  EXPECT_EQ(ended.status, c.status) << ended.err;
  if (!c.out.empty()) {
    EXPECT_EQ(ended.out, c.out);
  }
  if (c.err.empty()) {
    EXPECT_EQ(ended.err, "");
  } else {
    EXPECT_NE(ended.err.find("colourlink: " + c.err), std::string::npos) << ended.err;
    // One line per problem, each ending the line.
    EXPECT_EQ(ended.err.back(), '\n');
  }
}

const std::string kGoodNetwork = cltest::NetworkFile(kGroup, kPort);

// Elements nested `depth` levels deep, past what the reader takes.
std::string Nested(int depth) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += "<a>";
  return text;
}
const std::string kNetworkFile = "\"data/configuration/networkSettings.xml\"";
const std::string kRoleFile = "\"data/configuration/networkId.xml\"";

INSTANTIATE_TEST_SUITE_P(
    Folders, CheckOption,
    ::testing::Values(
        CheckCase{"GoodClient", cltest::RoleFile(false), kGoodNetwork, {}, 0, kCleanValues, ""},
        CheckCase{"GoodServer", cltest::RoleFile(true), kGoodNetwork, {}, 0,
                  "data folder: data/\nrole: server\ngroup: 239.255.76.67\nport: 20290\n"
                  "interface: none (the system picks the network card)\n"
                  "server: none (records from any sender are applied)\n",
                  ""},
        CheckCase{"GoodFolderGivenWithData", cltest::RoleFile(false), kGoodNetwork, {"--data", "data"}, 0,
                  std::string("data folder: data\n") + (kCleanValues + std::strlen("data folder: data/\n")), ""},
        CheckCase{"OverridesInEffect", cltest::RoleFile(false), kGoodNetwork,
                  {"--server", "--group", "239.4.5.6", "--port", "20002", "--interface", "127.0.0.1",
                   "--server-address", "127.0.0.1"},
                  0,
                  "data folder: data/\nrole: server\ngroup: 239.4.5.6\nport: 20002\ninterface: 127.0.0.1\n"
                  "server: 127.0.0.1\n",
                  ""},
        CheckCase{"NoRoleFile", "", kGoodNetwork, {}, 1, kCleanValues,
                  "cannot read " + kRoleFile + " (No such file or directory; working directory "},
        CheckCase{"NoNetworkFile", cltest::RoleFile(false), "", {}, 1, "",
                  "cannot read " + kNetworkFile + " (No such file or directory; working directory "},
        CheckCase{"RoleNotANumber", cltest::RoleFileOf("true"), kGoodNetwork, {}, 1, kCleanValues,
                  "<amServer> in " + kRoleFile +
                      " is \"true\", not a whole number (1: the server, 0: a client); read as 0\n"},
        CheckCase{"RoleMisspelt", cltest::RoleFileWith("<AmServer>1</AmServer>"), kGoodNetwork, {}, 1, kCleanValues,
                  kRoleFile + " <AmServer> is not read (names are case-sensitive): write <amServer>; this instance "
                              "runs as a client\n"},
        CheckCase{"NoAmServer", cltest::RoleFileWith(""), kGoodNetwork, {}, 1, kCleanValues,
                  kRoleFile + " has no <amServer> in <params>; this instance runs as a client\n"},
        CheckCase{"RoleFileNotXml", "amServer = 1\n", kGoodNetwork, {}, 1, kCleanValues,
                  "cannot read " + kRoleFile + " (not well-formed XML"},
        CheckCase{"NetworkFromTheRoleFile",
                  cltest::RoleFileWith("<amServer>0</amServer><network><ip>239.255.76.67</ip><port>20290</port></network>"),
                  "", {}, 1, kCleanValues,
                  "there is no " + kNetworkFile + "; the group, port and interface come from the <network> in " +
                      kRoleFile + "\n"},
        CheckCase{"GroupIsAName", cltest::RoleFile(false), cltest::NetworkFile("colours.local", kPort), {}, 1, "",
                  "<ip> in " + kNetworkFile +
                      " is \"colours.local\", a name: write the group as four numbers, e.g. 239.255.76.67 (names "
                      "are never looked up); no socket is opened\n"},
        // Another form of the group works; it is shown as the address it reads as, and said.
        CheckCase{"GroupInAnotherForm", cltest::RoleFile(false), cltest::NetworkFile("239.255.76.067", kPort), {}, 0,
                  "data folder: data/\nrole: client\ngroup: 239.255.76.55\nport: 20290\n"
                  "interface: none (the system picks the network card)\n"
                  "server: none (records from any sender are applied)\n",
                  "<ip> in " + kNetworkFile + " is \"239.255.76.067\", which is read as 239.255.76.55 (a part that "
                  "starts with 0 is octal, one with 0x hexadecimal, and the last of fewer than four parts fills the "
                  "rest); write 239.255.76.55 if that is the group meant\n"},
        CheckCase{"GroupOfAllHosts", cltest::RoleFile(false), kGoodNetwork, {"--group", "224.0.0.1"}, 0, "",
                  "--group is 224.0.0.1, in 224.0.0.0/24, which carries the local network's own control traffic "
                  "(224.0.0.1 reaches every host); choose a group such as 239.255.76.67\n"},
        CheckCase{"GroupOutOfRange", cltest::RoleFile(false), cltest::NetworkFile("293.255.76.67", kPort), {}, 1, "",
                  "<ip> in " + kNetworkFile + " is \"293.255.76.67\", not an IPv4 address"},
        CheckCase{"GroupNotMulticast", cltest::RoleFile(false), cltest::NetworkFile("192.168.1.5", kPort), {}, 1, "",
                  "<ip> in " + kNetworkFile + " is 192.168.1.5, not a multicast group (224.0.0.0 to 239.255.255.255)\n"},
        CheckCase{"NoIp", cltest::RoleFile(false), cltest::NetworkFileWith("        <port>20290</port>\n"), {}, 1, "",
                  kNetworkFile + " has no <ip> in <network>; using group 0.0.0.0\n"},
        CheckCase{"IpMisspelt", cltest::RoleFile(false),
                  cltest::NetworkFileWith("        <IP>239.255.76.67</IP>\n        <port>20290</port>\n"), {}, 1, "",
                  kNetworkFile + " <IP> is not read (names are case-sensitive): write <ip>; using group 0.0.0.0\n"},
        CheckCase{"PortOutOfRange", cltest::RoleFile(false), cltest::NetworkFile(kGroup, "70000"), {}, 1, "",
                  "<port> in " + kNetworkFile + " is \"70000\", not a port from 1 to 65535; using 4464\n"},
        CheckCase{"NoPort", cltest::RoleFile(false), cltest::NetworkFileWith("        <ip>239.255.76.67</ip>\n"), {}, 1,
                  "", kNetworkFile + " has no <port> in <network>; using port 0\n"},
        CheckCase{"InterfaceIsAName", cltest::RoleFile(false), cltest::NetworkFile(kGroup, kPort, "eth1"), {}, 1, "",
                  "<interface> in " + kNetworkFile +
                      " is \"eth1\", not an IPv4 address: give the address of the network card (see ip -4 addr)\n"},
        CheckCase{"InterfaceMisspelt", cltest::RoleFile(false),
                  cltest::NetworkFileWith("        <ip>239.255.76.67</ip>\n        <port>20290</port>\n"
                                          "        <Interface>127.0.0.1</Interface>\n"),
                  {}, 1, kCleanValues,
                  kNetworkFile + " <Interface> is not read (names are case-sensitive): write <interface>; the system "
                                 "picks the network card\n"},
        CheckCase{"ServerNotAnAddress", cltest::RoleFile(false),
                  cltest::NetworkFileWith("        <ip>239.255.76.67</ip>\n        <port>20290</port>\n"
                                          "        <server>colour-server</server>\n"),
                  {}, 1, kCleanValues,
                  "<server> in " + kNetworkFile +
                      " is \"colour-server\", not an IPv4 address: give the server's address (see ip -4 addr on the "
                      "server); records from any sender are applied\n"},
        CheckCase{"NetworkFileTooDeep", cltest::RoleFile(false),
                  Nested(300),
                  {}, 1, "", "cannot read " + kNetworkFile + " (nested deeper than 256 levels"},
        CheckCase{"InterfaceTheMachineLacks", cltest::RoleFile(false), kGoodNetwork, {"--interface", "192.0.2.1"}, 1,
                  "",
                  "the client cannot open its socket on 239.255.76.67:20290: no network card of this machine has the "
                  "address 192.0.2.1 (see ip -4 addr); it tries again every frame\n"},
        CheckCase{"ServerOnAnInterfaceTheMachineLacks", cltest::RoleFile(true), kGoodNetwork,
                  {"--interface", "192.0.2.1"}, 1, "",
                  "the server cannot open its socket on 239.255.76.67:20290: no network card of this machine has the "
                  "address 192.0.2.1 (see ip -4 addr); it tries again every frame\n"},
        CheckCase{"BadOverride", cltest::RoleFile(false), kGoodNetwork, {"--port", "0"}, 1, "",
                  "--port is \"0\", not a port from 1 to 65535; using 0\n"},
        CheckCase{"MissingDataFolder", "", "", {"--data", "/no/such/folder"}, 1, "",
                  "no folder '/no/such/folder' for --data (No such file or directory)\n"},
        CheckCase{"BadOption", "", "", {"--bogus"}, 2, "", "unknown option '--bogus' (see --help)\n"}),
    [](const testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

// A machine whose network has no route for multicast (no card up): the join that every
// client makes fails, for the server's folder too.
TEST(CheckOptionNetwork, AGroupThatCannotBeJoinedHereIsAProblem) {
  ASSERT_EQ(system("ip route del 224.0.0.0/4 dev lo"), 0);
  for (const bool server : {false, true}) {
    cltest::InstanceFolder folder;
    folder.configure(server, kGroup, kPort);
    const Ended ended = RunWithoutDisplay({"--check"}, folder.path());
    EXPECT_EQ(ended.status, 1) << ended.err;
    // A server's own socket opens; the line is plainly about the clients of this machine.
    const std::string subject = server ? "the server's socket opens, but a client on this machine" : "the client";
    const std::string next = server ? "it would try again every frame" : "it tries again every frame";
    EXPECT_EQ(ended.err, "colourlink: " + subject +
                             " cannot open its socket on 239.255.76.67:20290 (join group: No such device); " + next +
                             "\n");
  }
  ASSERT_EQ(system("ip route add 224.0.0.0/4 dev lo"), 0);
}

// ---- overrides ----------------------------------------------------------------------

struct OverrideCase {
  const char* name;
  bool serverFile;
  std::string networkFile;
  std::vector<std::string> args;
  std::string banner;  // exactly, as printed
  std::string err;     // a part of standard error; "": empty
};
void PrintTo(const OverrideCase& c, std::ostream* os) { *os << c.name; }

class Overrides : public ::testing::TestWithParam<OverrideCase> {};

TEST_P(Overrides, WinOverTheFilesAndShowInTheBanner) {
  const OverrideCase& c = GetParam();
  cltest::Instance instance(c.args, {{cltest::kRolePath, cltest::RoleFile(c.serverFile)},
                                     {cltest::kNetworkPath, c.networkFile}});
  ASSERT_TRUE(instance.ok()) << instance.error();
  ASSERT_TRUE(instance.waitForConsole(c.banner, 1, kWaitMs)) << instance.console();
  EXPECT_EQ(instance.console().rfind(c.banner, 0), 0u) << instance.console();
  if (c.err.empty()) {
    EXPECT_EQ(instance.errors(), "");
  } else {
    EXPECT_TRUE(cltest::PollUntil(kWaitMs, [&] { return instance.errors().find(c.err) != std::string::npos; }))
        << instance.errors();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Options, Overrides,
    ::testing::Values(
        OverrideCase{"ServerOverAClientFile", false, cltest::NetworkFile("239.1.2.3", 20001), {"--server"},
                     cltest::Banner("239.1.2.3", 20001, true) + "conneted \n", ""},
        OverrideCase{"ClientOverAServerFile", true, cltest::NetworkFile("239.1.2.3", 20001), {"--client"},
                     cltest::Banner("239.1.2.3", 20001, false) + "---------- trying to bind --------- \n", ""},
        OverrideCase{"GroupAndPort", false, cltest::NetworkFile("239.1.2.3", 20001),
                     {"--group", "239.4.5.6", "--port", "20002"}, cltest::Banner("239.4.5.6", 20002, false), ""},
        OverrideCase{"InterfaceOverNone", true, cltest::NetworkFile("239.1.2.3", 20001), {"--interface", "127.0.0.1"},
                     cltest::Banner("239.1.2.3", 20001, true, "127.0.0.1") + "conneted \n", ""},
        OverrideCase{"NoInterfaceOverAFilesCard", true, cltest::NetworkFile("239.1.2.3", 20001, "192.0.2.1"),
                     {"--interface="}, cltest::Banner("239.1.2.3", 20001, true) + "conneted \n", ""},
        OverrideCase{"GoodGroupOverABadOne", false, cltest::NetworkFile("colours.local", 20001),
                     {"--group", "239.4.5.6"}, cltest::Banner("239.4.5.6", 20001, false), ""},
        OverrideCase{"WrappingPort", false, cltest::NetworkFile("239.1.2.3", 20001), {"--port", "70000"},
                     cltest::Banner("239.1.2.3", 4464, false),
                     "colourlink: --port is \"70000\", not a port from 1 to 65535; using 4464\n"},
        OverrideCase{"GroupThatIsAName", false, cltest::NetworkFile("239.1.2.3", 20001), {"--group", "colours.local"},
                     cltest::Banner("colours.local", 20001, false),
                     "colourlink: --group is \"colours.local\", a name: write the group as four numbers"}),
    [](const testing::TestParamInfo<OverrideCase>& info) { return std::string(info.param.name); });

// ---- --quiet while the link cannot open ------------------------------------------------

// A client that cannot join prints the trying line once, not once a frame, and still
// tells standard error once; "bound" follows when the network comes.
TEST(QuietOption, AClientWithoutANetworkPrintsNoLinePerFrame) {
  ASSERT_EQ(system("ip route del 224.0.0.0/4 dev lo"), 0);
  cltest::Instance quiet({"--quiet", "--fps", "100"}, Configuration(false));
  ASSERT_TRUE(quiet.ok()) << quiet.error();
  const char kCannotOpen[] = "colourlink: the client cannot open its socket on 239.255.76.67:20290 (join group: ";
  ASSERT_TRUE(cltest::PollUntil(kWaitMs, [&] { return quiet.errors().find(kCannotOpen) != std::string::npos; }))
      << quiet.errors();
  // A loud client beside it shows the frames go by: many trying lines in the same time.
  cltest::Instance loud({"--fps", "100"}, Configuration(false));
  ASSERT_TRUE(loud.ok()) << loud.error();
  ASSERT_TRUE(loud.waitForConsole("---------- trying to bind --------- \n", 50, kWaitMs)) << loud.console();
  ASSERT_EQ(system("ip route add 224.0.0.0/4 dev lo"), 0);
  ASSERT_TRUE(quiet.waitForConsole("bound \n", 1, kWaitMs)) << quiet.console();
  EXPECT_EQ(quiet.console(), cltest::Banner(kGroup, kPort, false) + "---------- trying to bind --------- \nbound \n");
  ASSERT_TRUE(cltest::PollUntil(kWaitMs, [&] { return quiet.errors().find("colourlink: the client's socket is open") !=
                                                      std::string::npos; }))
      << quiet.errors();
  const std::vector<std::string> lines = cltest::Lines(quiet.errors());
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("cannot open its socket") != std::string::npos; }),
            1)
      << quiet.errors();
}

// A quiet client whose port another program holds without sharing says "can't bind to
// port" for the attempt in setup only.
TEST(QuietOption, APortHeldElsewhereIsSaidForTheFirstAttemptOnly) {
  cltest::UdpPeer holder(cltest::HolderOf(kPort, false));
  ASSERT_TRUE(holder.ok()) << holder.error();
  cltest::Instance quiet({"--quiet", "--fps", "100"}, Configuration(false));
  ASSERT_TRUE(quiet.ok()) << quiet.error();
  cltest::Instance loud({"--fps", "100"}, Configuration(false));
  ASSERT_TRUE(loud.ok()) << loud.error();
  ASSERT_TRUE(loud.waitForConsole("can't bind to port \n", 50, kWaitMs)) << loud.console();
  holder.close();
  ASSERT_TRUE(quiet.waitForConsole("bound \n", 1, kWaitMs)) << quiet.console();
  EXPECT_EQ(quiet.console(), cltest::Banner(kGroup, kPort, false) +
                                 "---------- trying to bind --------- \ncan't bind to port \nbound \n");
}

// ---- --kiosk ---------------------------------------------------------------------------

int ExitStatus(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

// Shows two colours one after the other on the client: frames went by in between.
bool FramesGoBy(cltest::Instance& client, uint32_t* counter) {
  return SendUntilShown({&client}, cltest::Rgb{10, 120, 230}, counter) &&
         SendUntilShown({&client}, cltest::Rgb{250, 5, 77}, counter);
}

struct StopCase {
  const char* name;
  std::vector<std::string> args;
  int signal;       // 0: the window manager's close
  bool exitStatus;  // ends through exit with status 0; otherwise killed by the signal
};
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class Stop : public ::testing::TestWithParam<StopCase> {};

// Escape is ignored under --kiosk (the program keeps following); every stop goes through
// the exit path with status 0. Without --kiosk the signals keep their default action.
TEST_P(Stop, EndsAsAServiceManagerExpects) {
  const StopCase& c = GetParam();
  cltest::Instance client(c.args, Configuration(false));
  ASSERT_TRUE(client.ok()) << client.error();
  ASSERT_TRUE(client.waitForConsole("bound \n", 1, kWaitMs)) << client.console();
  uint32_t counter = 0;
  const bool kiosk = std::find(c.args.begin(), c.args.end(), "--kiosk") != c.args.end();
  if (kiosk) {
    ASSERT_TRUE(client.x().movePointer(client.window(), 20, 20));
    ASSERT_TRUE(client.x().tapKey(XK_Escape));
    ASSERT_TRUE(FramesGoBy(client, &counter));
    int status = 0;
    ASSERT_EQ(waitpid(client.pid(), &status, WNOHANG), 0) << "Escape ended the kiosk, status " << status;
  }
  if (c.signal == 0) {
    ASSERT_TRUE(client.x().requestClose(client.window()));
  } else {
    ASSERT_EQ(kill(client.pid(), c.signal), 0);
  }
  const int status = client.waitForExit(kWaitMs);
  ASSERT_NE(status, -1) << "still running";
  if (c.exitStatus) {
    EXPECT_EQ(ExitStatus(status), 0) << "status " << status;
  } else {
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << "status " << status;
  }
  // A kiosk is quiet: no line per frame.
  if (kiosk) {
    EXPECT_EQ(client.console().find("got a packet"), std::string::npos) << client.console();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ends, Stop,
    ::testing::Values(StopCase{"KioskOnSigterm", {"--kiosk"}, SIGTERM, true},
                      StopCase{"KioskOnSigint", {"--kiosk"}, SIGINT, true},
                      StopCase{"KioskOnSighup", {"--kiosk"}, SIGHUP, true},
                      StopCase{"KioskOnSigquit", {"--kiosk"}, SIGQUIT, true},
                      StopCase{"KioskOnSigusr1", {"--kiosk"}, SIGUSR1, true},
                      StopCase{"KioskOnSigusr2", {"--kiosk"}, SIGUSR2, true},
                      StopCase{"KioskOnSigalrm", {"--kiosk"}, SIGALRM, true},
                      StopCase{"KioskOnTheLastRealTimeSignal", {"--kiosk"}, SIGRTMAX, true},
                      StopCase{"PlainOnTheWindowManagersClose", {}, 0, true},
                      StopCase{"PlainOnSigterm", {}, SIGTERM, false},
                      StopCase{"PlainOnSigusr1", {}, SIGUSR1, false},
                      StopCase{"PlainOnSigint", {}, SIGINT, false},
                      StopCase{"PlainOnSighup", {}, SIGHUP, false}),
    [](const testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

// On an X server without MIT-SCREEN-SAVER a kiosk sets the core screen saver's timeout to 0
// and gives back what it found; an instance started after one that was killed (which gave
// nothing back) gives back what the first one found, not the 0 it left.
TEST(KioskOption, AStartAfterAKilledOneGivesBackWhatTheFirstFound) {
  cltest::XvfbServer x(640, 400, {"-extension", "MIT-SCREEN-SAVER"});
  ASSERT_TRUE(x.ok());
  Display* dpy = XOpenDisplay(x.display().c_str());
  ASSERT_NE(dpy, nullptr);
  const auto timeout = [dpy] {
    int t = -1, interval = 0, blanking = 0, exposures = 0;
    XGetScreenSaver(dpy, &t, &interval, &blanking, &exposures);
    return t;
  };
  XSetScreenSaver(dpy, 600, 600, DefaultBlanking, DefaultExposures);
  XSync(dpy, False);
  cltest::InstanceFolder folder;
  folder.writeRole(cltest::RoleFile(false));
  folder.writeNetwork(cltest::NetworkFile(kGroup, kPort));
  const std::vector<std::string> argv = {cltest::ColourlinkPath(), "--kiosk"};

  cltest::Child first = cltest::StartOnScreen(argv, x.display(), folder.path());
  ASSERT_TRUE(cltest::PollUntil(kWaitMs, [&] { return timeout() == 0; })) << "the kiosk left the timeout on";
  ASSERT_EQ(kill(first.pid, SIGKILL), 0);
  int status = 0;
  ASSERT_TRUE(cltest::WaitFor(first.pid, kWaitMs, &status));
  ASSERT_EQ(timeout(), 0) << "a killed instance gave back";

  cltest::Child second = cltest::StartOnScreen(argv, x.display(), folder.path());
  ASSERT_TRUE(cltest::WaitForText(folder.path() + "/console.log", "bound \n", kWaitMs));
  EXPECT_EQ(timeout(), 0);
  ASSERT_EQ(kill(second.pid, SIGTERM), 0);
  ASSERT_TRUE(cltest::WaitFor(second.pid, kWaitMs, &status));
  EXPECT_EQ(ExitStatus(status), 0);
  EXPECT_EQ(timeout(), 600);
  XCloseDisplay(dpy);
}

// --display-hours on a clock the test sets: the time zone, to the second, puts the local
// time just before the start or the end of the hours. Outside them the display sleeps (on
// Xvfb, which has no DPMS, the screen saver's blanking, seen through MIT-SCREEN-SAVER) and
// the link keeps running; at the start of the hours it wakes, at their end it sleeps.
struct HoursCase {
  const char* name;
  const char* hours;
  int localAtStart;  // seconds of the local day when the instance starts
  bool asleepFirst;
};
void PrintTo(const HoursCase& c, std::ostream* os) { *os << c.name; }

// TZ for a local time of `local` seconds into the day now: POSIX counts the offset west.
std::string ZoneFor(int local) {
  const long now = static_cast<long>(std::time(nullptr)) % 86400;
  long east = (local - now) % 86400;
  if (east > 43200) east -= 86400;
  if (east <= -43200) east += 86400;
  const long size = std::labs(east);
  char zone[64];
  std::snprintf(zone, sizeof zone, "TST%c%02ld:%02ld:%02ld", east >= 0 ? '-' : '+', size / 3600, size / 60 % 60,
                size % 60);
  return zone;
}

class DisplayHoursTest : public ::testing::TestWithParam<HoursCase> {};

TEST_P(DisplayHoursTest, SleepsOutsideTheHoursAndTheLinkRunsOn) {
  const HoursCase& c = GetParam();
  setenv("TZ", ZoneFor(c.localAtStart).c_str(), 1);
  cltest::Instance client({"--kiosk", "--display-hours", c.hours}, Configuration(false));
  unsetenv("TZ");
  ASSERT_TRUE(client.ok()) << client.error();
  const auto saverOn = [&](bool on) {
    cltest::XClient::ScreenSaver saver;
    return cltest::PollUntil(kWaitMs, [&] { return client.x().screenSaver(&saver) && saver.on == on; });
  };
  ASSERT_TRUE(saverOn(c.asleepFirst)) << (c.asleepFirst ? "never asleep" : "asleep");
  EXPECT_EQ(client.errors().find("the display sleeps") != std::string::npos, c.asleepFirst) << client.errors();
  // The change comes with the clock, the process running on throughout.
  ASSERT_TRUE(saverOn(!c.asleepFirst)) << "no change at " << (c.asleepFirst ? "the start" : "the end");
  int status = 0;
  ASSERT_EQ(waitpid(client.pid(), &status, WNOHANG), 0) << "ended, status " << status;
  const std::string said = c.asleepFirst ? "the display is awake until" : "the display sleeps until";
  ASSERT_TRUE(cltest::WaitForText(client.folder() + "/errors.log", said, kWaitMs)) << client.errors();
  if (c.asleepFirst) {
    // Awake, it shows the colour of the moment.
    uint32_t counter = 0;
    EXPECT_TRUE(FramesGoBy(client, &counter));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Hours, DisplayHoursTest,
    ::testing::Values(HoursCase{"AsleepBeforeTheStartThenAwake", "10:00-10:05", 10 * 3600 - 12, true},
                      HoursCase{"AwakeBeforeTheEndAcrossMidnightThenAsleep", "22:00-06:00", 6 * 3600 - 8, false}),
    [](const testing::TestParamInfo<HoursCase>& info) { return std::string(info.param.name); });

// A visitor cannot end a kiosk through the window manager either: its close is ignored,
// said once, and the screen goes on until a signal ends it.
TEST(KioskOption, IgnoresTheWindowManagersClose) {
  cltest::Instance client({"--kiosk"}, Configuration(false));
  ASSERT_TRUE(client.ok()) << client.error();
  ASSERT_TRUE(client.waitForConsole("bound \n", 1, kWaitMs)) << client.console();
  uint32_t counter = 0;
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(client.x().requestClose(client.window()));
    ASSERT_TRUE(FramesGoBy(client, &counter)) << "close request " << i;
  }
  int status = 0;
  ASSERT_EQ(waitpid(client.pid(), &status, WNOHANG), 0) << "the close ended the kiosk, status " << status;
  const std::string said =
      "colourlink: the window manager's close is ignored; a stop signal (SIGTERM, as systemctl stop sends) ends the "
      "program\n";
  const std::string errors = client.errors();
  EXPECT_NE(errors.find(said), std::string::npos) << errors;
  EXPECT_EQ(errors.find(said), errors.rfind(said)) << "said more than once: " << errors;
  ASSERT_EQ(kill(client.pid(), SIGTERM), 0);
  EXPECT_EQ(ExitStatus(client.waitForExit(kWaitMs)), 0);
}

// Alt+F4 as a visitor presses it under a real window manager (Debian's openbox, whose
// default keys close the active window with it): a full-screen screen ends with status 0,
// a kiosk goes on.
struct AltF4Case {
  const char* name;
  const char* option;
  bool ends;
};
void PrintTo(const AltF4Case& c, std::ostream* os) { *os << c.name; }

class AltF4 : public ::testing::TestWithParam<AltF4Case> {};

TEST_P(AltF4, UnderOpenbox) {
  const AltF4Case& c = GetParam();
  cltest::Instance client({c.option}, Configuration(false));
  ASSERT_TRUE(client.ok()) << client.error();
  ASSERT_TRUE(client.waitForConsole("bound \n", 1, kWaitMs)) << client.console();
  cltest::TempDir home;
  cltest::SpawnOptions options;
  options.env = {"DISPLAY=" + client.display(), "HOME=" + home.path(), "XDG_CONFIG_HOME=" + home.path()};
  options.stdoutPath = home.path() + "/openbox.log";
  options.stderrPath = "=stdout";
  const cltest::Child openbox = cltest::Spawn({"openbox"}, options);
  ASSERT_GT(openbox.pid, 0);
  const std::string id = std::to_string(client.window());
  cltest::SpawnOptions x;
  x.env = {"DISPLAY=" + client.display()};
  x.stdoutPath = home.path() + "/active";
  // Openbox manages the window once it can make it the active one.
  const bool active = cltest::PollUntil(kWaitMs, [&] {
    cltest::Run({"xdotool", "windowactivate", id}, x);
    return cltest::Run({"xdotool", "getactivewindow"}, x) == 0 &&
           std::strtoul(cltest::ReadFile(x.stdoutPath).c_str(), nullptr, 10) == client.window();
  }, 200ms);
  ASSERT_TRUE(active) << cltest::ReadFile(options.stdoutPath);
  if (c.ends) {
    // On a loaded machine a key can come before openbox has taken its keys: pressed again
    // until the screen ends, a few times at most.
    int status = -1;
    for (int i = 0; i < 10 && status == -1; ++i) {
      ASSERT_EQ(cltest::Run({"xdotool", "key", "alt+F4"}, x), 0);
      status = client.waitForExit(kWaitMs / 10);
    }
    EXPECT_EQ(ExitStatus(status), 0);
  } else {
    bool said = false;
    for (int i = 0; i < 10 && !said; ++i) {
      ASSERT_EQ(cltest::Run({"xdotool", "key", "alt+F4"}, x), 0);
      said = cltest::WaitForText(client.folder() + "/errors.log", "close is ignored", kWaitMs / 10);
    }
    ASSERT_TRUE(said) << client.errors();
    uint32_t counter = 0;
    EXPECT_TRUE(FramesGoBy(client, &counter));
    int status = 0;
    EXPECT_EQ(waitpid(client.pid(), &status, WNOHANG), 0) << "Alt+F4 ended the kiosk, status " << status;
  }
  cltest::Stop(openbox.pid);
}

INSTANTIATE_TEST_SUITE_P(Closes, AltF4,
                         ::testing::Values(AltF4Case{"FullScreenEnds", "--fullscreen", true},
                                           AltF4Case{"KioskGoesOn", "--kiosk", false}),
                         [](const testing::TestParamInfo<AltF4Case>& info) { return std::string(info.param.name); });

// A kiosk client covers the screen and hides the pointer, as a full-screen one does.
TEST(KioskOption, CoversTheScreenWithoutAPointer) {
  cltest::Instance client({"--kiosk"}, Configuration(false));
  ASSERT_TRUE(client.ok()) << client.error();
  ASSERT_TRUE(client.x().waitForSize(client.window(), 640, 400, kWaitMs));
  ASSERT_TRUE(client.x().movePointer(client.window(), 320, 200));
  int visible = -1;
  cltest::PollUntil(kWaitMs, [&] {
    visible = VisiblePointerPixels(client.x());
    return visible == 0;
  });
  EXPECT_EQ(visible, 0) << "the kiosk client shows a pointer";
}

// With a screen-saver timeout of 1 s, the screen saver of an idle display comes on; a
// kiosk holds it off while it runs and gives it back when it ends. This Xvfb has no DPMS:
// nothing is said about it.
TEST(KioskOption, HoldsOffTheScreenSaverWhileItRunsAndGivesItBack) {
  const auto comesOn = [](cltest::Instance& instance) {
    cltest::XClient::ScreenSaver saver;
    return cltest::PollUntil(kWaitMs, [&] { return instance.x().screenSaver(&saver) && saver.on; });
  };
  {
    cltest::Instance plain({"--fullscreen"}, Configuration(false));
    ASSERT_TRUE(plain.ok()) << plain.error();
    ASSERT_TRUE(plain.x().setScreenSaverTimeout(1));
    EXPECT_TRUE(comesOn(plain)) << "the screen saver never came on without --kiosk";
  }
  cltest::Instance kiosk({"--kiosk"}, Configuration(false));
  ASSERT_TRUE(kiosk.ok()) << kiosk.error();
  ASSERT_TRUE(kiosk.waitForConsole("bound \n", 1, kWaitMs)) << kiosk.console();
  ASSERT_TRUE(kiosk.x().setScreenSaverTimeout(1));
  // Idle for five times the timeout, the screen saver never on meanwhile.
  cltest::XClient::ScreenSaver saver;
  bool everOn = false;
  ASSERT_TRUE(cltest::PollUntil(kWaitMs, [&] {
    if (!kiosk.x().screenSaver(&saver)) return false;
    everOn = everOn || saver.on;
    return saver.idleMs >= 5000;
  }));
  EXPECT_FALSE(everOn) << "the screen saver came on under --kiosk";
  ASSERT_EQ(kill(kiosk.pid(), SIGTERM), 0);
  EXPECT_EQ(ExitStatus(kiosk.waitForExit(kWaitMs)), 0);
  EXPECT_TRUE(comesOn(kiosk)) << "the screen saver stayed off after the kiosk ended";
  EXPECT_EQ(kiosk.errors(), "");
}

}  // namespace
