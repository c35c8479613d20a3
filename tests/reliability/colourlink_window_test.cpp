// The program's window taken away by other X clients: a server whose window is unmapped
// keeps sending at the pace it had while shown, and an instance whose window is destroyed
// ends as it does when the window is closed.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "instances_test.h"
#include "udp_peer.h"

// Last: Xlib's macros (None, Bool) would break the headers above.
#include <X11/Xlib.h>

namespace {

using cltest::Instance;
using Clock = std::chrono::steady_clock;

constexpr const char* kGroup = "239.255.76.72";
constexpr int kPort = 20295;
constexpr int kWaitMs = 20000;

class Window : public cltest::InstancesTest<2> {
 protected:
  Window() : InstancesTest(kGroup, kPort) {}
};

// Records a member of the group takes in per second, over `ms` after what was waiting.
double RecordsPerSecond(const cltest::UdpPeer& member, int ms) {
  member.drain();
  long records = 0;
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  cltest::Bytes datagram;
  while (Clock::now() < end) {
    if (member.receive(&datagram, 50)) ++records;
  }
  return records * 1000.0 / ms;
}

TEST_F(Window, UnmappedServerKeepsTheRecordRateItHadWhileShown) {
  auto server = start(0, true);
  ASSERT_TRUE(server->ok());
  const cltest::UdpPeer member(net, 1, cltest::MemberOf(kGroup, kPort));
  ASSERT_TRUE(member.ok()) << member.error();
  ASSERT_TRUE(member.take(10, kWaitMs)) << "the server sends nothing";
  const double shown = RecordsPerSecond(member, 2000);

  Display* dpy = server->x().display();
  XUnmapWindow(dpy, server->window());
  XSync(dpy, False);
  ASSERT_TRUE(server->x().waitForUnmapped(server->window(), kWaitMs));
  RecordsPerSecond(member, 300);  // the frames under way when it went
  const double unshown = RecordsPerSecond(member, 2000);
  EXPECT_GT(unshown, 0.0) << "the server stopped sending";
  EXPECT_LE(unshown, 1.2 * shown) << "records a second: " << shown << " shown, " << unshown << " unmapped";

  XMapWindow(dpy, server->window());
  XSync(dpy, False);
  ASSERT_TRUE(server->x().waitForMapped(server->window(), kWaitMs));
  expectCleanExit(*server);
}

// GLUT takes no notice of a DestroyNotify; without a check of its own the program would
// live on without a window that Escape or a close button could reach.
TEST_F(Window, WindowDestroyedByAnotherClientEndsTheProgramCleanly) {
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
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "status " << status << " (-1: still running)\n" << instance->errors();
    const cltest::UdpPeer after(net, host, cltest::HolderOf(kPort, false));
    EXPECT_TRUE(after.ok()) << "the port is still taken: " << after.error();
  }
}

}  // namespace
