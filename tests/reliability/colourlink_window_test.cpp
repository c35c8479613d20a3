// The program's window taken away by other X clients: a server whose window is unmapped
// keeps sending at the pace it had while shown; an instance whose window is destroyed, or
// whose X server goes away, ends with a status and a line on standard error of its own.
// And the title as a window manager reads it.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "instance_folder.h"
#include "instances_test.h"
#include "networkPacket.h"
#include "process.h"
#include "text.h"
#include "udp_peer.h"
#include "waiting.h"
#include "xvfb.h"

// Last: Xlib's macros (None, Bool) would break the headers above.
#include <X11/Xlib.h>

namespace {

using cltest::Instance;
using Clock = std::chrono::steady_clock;

constexpr const char* kGroup = "239.255.76.72";
constexpr int kPort = 20295;
constexpr int kWaitMs = 20000;

// How the program ends when its window goes without a close request, and when the
// connection to its X display breaks; Escape and the window manager's close give 0.
constexpr int kWindowDestroyedStatus = 3;
constexpr int kDisplayLostStatus = 4;
const char kWindowDestroyedLine[] =
    "colourlink: the window was destroyed by another program without a close request; ending with status 3\n";

std::string DisplayLostLine(const std::string& display) {
  return "colourlink: lost the connection to the X display '" + display +
         "' (the X server ended or the network to it went away); ending with status 4\n";
}

class Window : public cltest::InstancesTest<2> {
 protected:
  Window() : InstancesTest(kGroup, kPort) {}
};

// The server's records a second over each of `slices` spans of `ms` in a row, counted by the
// frame counter the records carry, so that datagrams a loaded machine drops on the way are
// not taken for frames the server did not make, and timed by this listener's clock from the
// first record of a span to its last. 0 for a span with fewer than two records.
std::vector<double> RecordsPerSecond(const cltest::UdpPeer& member, int ms, int slices = 1) {
  std::vector<double> rates;
  cltest::Bytes datagram;
  networkPacket record{};
  for (int slice = 0; slice < slices; ++slice) {
    member.drain();
    bool first = true;
    uint32_t firstCount = 0, lastCount = 0;
    Clock::time_point firstAt, lastAt;
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
      // The server's records are whole: 16 bytes.
      if (!member.receive(&datagram, 50) || datagram.size() != clrecord::kRecordSize) continue;
      record = clrecord::DecodeRecord(datagram.data());
      lastAt = Clock::now();
      lastCount = static_cast<uint32_t>(record.reserved);
      if (first) {
        firstAt = lastAt;
        firstCount = lastCount;
        first = false;
      }
    }
    const double seconds = std::chrono::duration<double>(lastAt - firstAt).count();
    rates.push_back(first || seconds <= 0.0 ? 0.0 : (lastCount - firstCount) / seconds);
  }
  return rates;
}

TEST_F(Window, UnmappedServerKeepsTheRecordRateItHadWhileShown) {
  auto server = start(0, true);
  ASSERT_TRUE(server->ok());
  const cltest::UdpPeer member(net, 1, cltest::MemberOf(kGroup, kPort));
  ASSERT_TRUE(member.ok()) << member.error();
  ASSERT_TRUE(member.take(10, kWaitMs)) << "the server sends nothing";
  // Hidden, the server keeps the pace of its last half second or so shown; on a loaded
  // machine the shown pace wanders from one second to the next, so the bound is on the
  // fastest second it had shown.
  const std::vector<double> seconds = RecordsPerSecond(member, 1000, 3);
  const double shown = *std::max_element(seconds.begin(), seconds.end());
  ASSERT_GT(shown, 0.0) << "the server stopped sending";

  Display* dpy = server->x().display();
  XUnmapWindow(dpy, server->window());
  XSync(dpy, False);
  ASSERT_TRUE(server->x().waitForUnmapped(server->window(), kWaitMs));
  RecordsPerSecond(member, 300);  // the frames under way when it went
  const double unshown = RecordsPerSecond(member, 3000).front();
  EXPECT_GT(unshown, 0.0) << "the server stopped sending";
  EXPECT_LE(unshown, 1.2 * shown) << "records a second: " << shown << " shown, " << unshown << " unmapped";

  XMapWindow(dpy, server->window());
  XSync(dpy, False);
  ASSERT_TRUE(server->x().waitForMapped(server->window(), kWaitMs));
  expectCleanExit(*server);
}

// GLUT takes no notice of a DestroyNotify; without a check of its own the program would
// live on without a window that Escape or a close button could reach. It ends through
// exit(), so the exit handlers give the port back, with a status a service manager takes
// for a failure.
TEST_F(Window, WindowDestroyedByAnotherClientEndsTheProgramSayingSo) {
  for (bool isServer : {true, false}) {
    SCOPED_TRACE(isServer ? "server" : "client");
    const int host = isServer ? 0 : 1;
    auto instance = start(host, isServer);
    ASSERT_TRUE(instance->ok());
    ASSERT_TRUE(instance->waitForConsole(isServer ? "conneted \n" : "bound \n", 1, kWaitMs)) << instance->console();
    Display* dpy = instance->x().display();
    XDestroyWindow(dpy, instance->window());
    XSync(dpy, False);

    const int status = instance->waitForExit(kWaitMs);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kWindowDestroyedStatus)
        << "status " << status << " (-1: still running)\n" << instance->errors();
    EXPECT_EQ(cltest::CountOf(instance->errors(), kWindowDestroyedLine), 1u) << instance->errors();
    const cltest::UdpPeer after(net, host, cltest::HolderOf(kPort, false));
    EXPECT_TRUE(after.ok()) << "the port is still taken: " << after.error();
  }
}

// The X server ends under a running client. Xlib alone ends the program with status 1 and
// a message that names neither the program nor, in a log of many, which display went.
// No connection of the test's own goes to that server: Xlib would end the test too.
TEST_F(Window, LostConnectionToTheXServerIsToldWithTheDisplay) {
  cltest::XvfbServer xvfb(640, 400);
  ASSERT_TRUE(xvfb.ok());
  cltest::InstanceFolder folder;
  folder.configure(false, kGroup, kPort);
  std::vector<std::string> argv = net.enter(1);
  argv.push_back(cltest::ColourlinkPath());
  const cltest::Child child = cltest::StartOnScreen(argv, xvfb.display(), folder.path());
  ASSERT_GT(child.pid, 0);
  const std::string console = folder.path() + "/console.log";
  const std::string errors = folder.path() + "/errors.log";
  // A client prints it once its window and socket are there.
  const bool bound = cltest::PollUntil(
      kWaitMs, [&] { return cltest::CountOf(cltest::ReadFile(console), "bound \n") >= 1; },
      std::chrono::milliseconds(20));
  if (!bound) cltest::Stop(child.pid);
  ASSERT_TRUE(bound) << cltest::ReadFile(console) << cltest::ReadFile(errors);

  ASSERT_EQ(kill(xvfb.pid(), SIGTERM), 0);  // Xvfb cleans up its lock and socket; the server reaps it
  int status = -1;
  if (!cltest::WaitFor(child.pid, kWaitMs, &status)) {
    cltest::Stop(child.pid);
    status = -1;
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kDisplayLostStatus)
      << "status " << status << " (-1: still running)\n" << cltest::ReadFile(errors);
  const std::string told = cltest::ReadFile(errors);
  EXPECT_EQ(cltest::CountOf(told, DisplayLostLine(xvfb.display())), 1u) << told;
  // Xlib's own words ("XIO: fatal IO error", "Xlib: extension ... missing") stay out.
  EXPECT_EQ(told.find("XIO"), std::string::npos) << told;
  EXPECT_EQ(told.find("Xlib"), std::string::npos) << told;
  const cltest::UdpPeer after(net, 1, cltest::HolderOf(kPort, false));
  EXPECT_TRUE(after.ok()) << "the port is still taken: " << after.error();
}

// --title as a window manager reads it: _NET_WM_NAME in UTF-8 as written, with control
// characters as spaces and at most 256 bytes; WM_NAME in Latin-1 where it can be.
struct TitleCase {
  const char* what;
  std::string title;
  std::string netWmName;  // UTF8_STRING
  std::string wmName;     // STRING; empty: not Latin-1, so some other type
};

void PrintTo(const TitleCase& c, std::ostream* os) { *os << c.what; }

class Title : public ::testing::TestWithParam<TitleCase> {};

TEST_P(Title, ReadBackThroughXlib) {
  const TitleCase& c = GetParam();
  cltest::Instance instance({"--title", c.title}, {{cltest::kRolePath, cltest::RoleFile(false)},
                                                   {cltest::kNetworkPath, cltest::NetworkFile(kGroup, kPort)}});
  ASSERT_TRUE(instance.ok()) << instance.error();
  ASSERT_TRUE(instance.waitForConsole("bound \n", 1, kWaitMs)) << instance.console() << instance.errors();
  std::string name, type;
  EXPECT_TRUE(cltest::PollUntil(kWaitMs, [&] {
    return instance.x().textProperty(instance.window(), "_NET_WM_NAME", &name, &type) && name == c.netWmName;
  })) << "_NET_WM_NAME(" << type << ") = \"" << name << "\"";
  EXPECT_EQ(type, "UTF8_STRING");
  ASSERT_TRUE(instance.x().textProperty(instance.window(), "WM_NAME", &name, &type));
  if (c.wmName.empty()) {
    EXPECT_NE(type, "STRING") << name;
  } else {
    EXPECT_EQ(type, "STRING");
    EXPECT_EQ(name, c.wmName);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Titles, Title,
    ::testing::Values(TitleCase{"Latin-1", "\xC3\x89" "cran", "\xC3\x89" "cran", "\xC9" "cran"},
                      TitleCase{"beyond Latin-1", "\xE2\x82\xAC 5", "\xE2\x82\xAC 5", ""},
                      TitleCase{"tab and line feed", "one\ttwo\nthree", "one two three", "one two three"},
                      TitleCase{"100 KB", std::string(100 * 1024, 'x'), std::string(256, 'x'), std::string(256, 'x')}));

}  // namespace
