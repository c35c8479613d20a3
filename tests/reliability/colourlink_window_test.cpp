// The program's window taken away by other X clients: a server whose window is unmapped
// keeps sending at the pace it had while shown, and an instance whose window is destroyed
// ends as it does when the window is closed.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "instances_test.h"
#include "networkPacket.h"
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
