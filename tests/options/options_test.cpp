// The program's command line as a person uses it: what it prints and how it ends without
// a window, and what each option does to a real window on a private X server, read back
// with the X tools a person would use (xprop, xwininfo) and the monitor.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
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

}  // namespace
