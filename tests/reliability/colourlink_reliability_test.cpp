// The whole program under stress and faults, on test hosts: a client flooded by many
// senders keeps ending frames and ends on Escape; a client keeps the last colour when its
// server is killed; two servers on one group leave clients showing one of them; a group
// that cannot be joined, a port held by another program, the window manager closing the
// window.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <set>
#include <thread>
#include <vector>

#include "instances_test.h"
#include "networkPacket.h"
#include "text.h"
#include "udp_peer.h"
#include "waiting.h"

// Last: Xlib's macros (None, Bool) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using cltest::Instance;
using cltest::Rgb;
using Clock = std::chrono::steady_clock;

constexpr const char* kGroup = "239.255.76.69";
constexpr int kPort = 20292;
constexpr int kWaitMs = 20000;

// One flood: several sender threads on hosts other than the client's, each handing the
// kernel 64 records a call, so that together they queue records faster than one client
// takes them in. Red is the flood's phase (one step per 100 ms since it began), green
// names the sender, blue is kFloodBlue. Every thread stops by itself after maxSeconds or
// maxRecords, or at stop().
constexpr int kFloodBlue = 7;

class Flood {
 public:
  Flood(const cltest::TestNetwork& net, const std::vector<int>& hosts, int threadsPerHost, int maxSeconds,
        long maxRecords)
      : begin_(Clock::now()) {
    int sender = 0;
    for (int host : hosts) {
      for (int t = 0; t < threadsPerHost; ++t, ++sender) {
        ++running_;
        threads_.emplace_back(&Flood::send, this, std::cref(net), host, 30 + 10 * sender, maxSeconds, maxRecords);
      }
    }
  }
  ~Flood() { stop(); }

  void stop() {
    stop_ = true;
    for (auto& t : threads_) {
      if (t.joinable()) t.join();
    }
  }
  bool running() const { return running_ > 0; }
  long sent() const { return sent_; }

 private:
  void send(const cltest::TestNetwork& net, int host, int green, int maxSeconds, long maxRecords) {
    cltest::UdpPeerOptions options;
    options.ttl = 1;
    // No copy for the sender's own host: the kernel's time goes into the client's copies.
    options.loop = false;
    const cltest::UdpPeer peer(net, host, options);
    if (peer.ok()) {
      std::vector<cltest::Bytes> batch(64, cltest::Bytes(clrecord::kRecordSize));
      const auto end = begin_ + std::chrono::seconds(maxSeconds);
      for (long n = 0; n < maxRecords && !stop_;) {
        const auto now = Clock::now();
        if (now >= end) break;
        const int32_t phase =
            static_cast<int32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now - begin_).count() / 100 % 200);
        for (auto& r : batch) clrecord::EncodeRecord({phase, green, kFloodBlue, 0}, r.data());
        const int done = peer.sendBatch(kGroup, kPort, batch);
        if (done > 0) {
          sent_ += done;
          n += done;
        } else {
          ++n;  // a failing socket still counts toward the bound
        }
      }
    }
    --running_;
  }

  const Clock::time_point begin_;
  std::atomic<bool> stop_{false};
  std::atomic<long> sent_{0};
  std::atomic<int> running_{0};
  std::vector<std::thread> threads_;
};

// The reds of the flood records a client's console says it applied, one per frame that
// took some in.
std::set<int> FloodRedsApplied(const std::string& console) {
  std::set<int> reds;
  const std::string mark = "got a packet ! ";
  for (size_t at = console.find(mark); at != std::string::npos; at = console.find(mark, at + 1)) {
    int r = 0, g = 0, b = 0;
    if (std::sscanf(console.c_str() + at + mark.size(), "%d %d %d", &r, &g, &b) == 3 && b == kFloodBlue) reds.insert(r);
  }
  return reds;
}

// Datagrams the kernel dropped for want of room in the queue of the process's socket on
// `port` (the drops column of its /proc/PID/net/udp); -1 when there is no such socket.
long QueueDrops(pid_t pid, int port) {
  std::istringstream table(cltest::ReadFile("/proc/" + std::to_string(pid) + "/net/udp"));
  std::string line;
  std::getline(table, line);  // header
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, field;
    fields >> slot >> local;
    const auto colon = local.find(':');
    if (colon == std::string::npos || std::stoi(local.substr(colon + 1), nullptr, 16) != port) continue;
    // remote st tx:rx tr:when retrnsmt uid timeout inode ref pointer drops
    for (int i = 0; i < 10; ++i) fields >> field;
    long drops = -1;
    fields >> drops;
    return drops;
  }
  return -1;
}

const std::string kFailedBind = "---------- trying to bind --------- \ncan't bind to port \n";
const Rgb kGrey{200, 200, 200};

class Reliability : public cltest::InstancesTest<4> {
 protected:
  Reliability() : InstancesTest(kGroup, kPort) {}
};

// The client takes in at most a bounded number of records a frame: under a flood that
// outlasts the Escape time-out, a drain that read until the queue ran dry would never end
// a frame, so neither new colours nor Escape would get through.
TEST_F(Reliability, FloodedClientKeepsEndingFramesAndEndsOnEscape) {
  auto client = start(1, false);
  ASSERT_TRUE(client->ok());
  ASSERT_TRUE(client->waitFor([](const Rgb& c) { return c == Rgb{200, 200, 200}; }, kWaitMs));
  ASSERT_NE(client->console().find("bound \n"), std::string::npos) << client->console();

  constexpr int kEscapeTimeoutMs = 10000;
  constexpr int kFloodSeconds = 30;  // longer than reaching Escape plus its time-out
  Flood flood(net, {0, 2, 3}, 6, kFloodSeconds, 400'000'000L);

  // Frames go on: the console shows flood records of several phases, i.e. frames that
  // ended in many of its 100 ms slots while it runs.
  std::set<int> reds;
  cltest::PollUntil(
      8000,
      [&] {
        reds = FloodRedsApplied(client->console());
        return reds.size() >= 12;
      },
      std::chrono::milliseconds(100));
  const long drops = QueueDrops(client->pid(), kPort);
  ASSERT_TRUE(flood.running());
  const int status = client->pressEscapeAndWait(kEscapeTimeoutMs);
  const bool floodOutlastedClient = flood.running();
  flood.stop();

  EXPECT_GT(drops, 0) << "the flood never filled the client's queue (sent " << flood.sent() << ")";
  EXPECT_GE(reds.size(), 10u) << "the client stopped ending frames under the flood";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << " (-1: still running)";
  EXPECT_TRUE(floodOutlastedClient) << "the flood ended before the client did";
}

TEST_F(Reliability, ClientKeepsTheLastColourWhenItsServerIsKilled) {
  auto server = start(0, true);
  auto client = start(1, false);
  ASSERT_TRUE(server->ok() && client->ok());
  ASSERT_TRUE(server->x().movePointer(server->window(), 77, 55));
  ASSERT_TRUE(client->waitFor([](const Rgb& c) { return c.r == 77 && c.g == 55; }, kWaitMs));

  ASSERT_EQ(kill(server->pid(), SIGKILL), 0);  // the Instance reaps it
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Rgb last, later;
  ASSERT_TRUE(client->x().averageColour(client->window(), &last));
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  ASSERT_TRUE(client->x().averageColour(client->window(), &later));
  EXPECT_EQ(later, last) << "the client's colour moved without a server";
  EXPECT_EQ(last.r, 77);
  EXPECT_EQ(last.g, 55);
  expectCleanExit(*client);
}

TEST_F(Reliability, TwoServersOnOneGroupLeaveClientsShowingOneOfThem) {
  auto serverA = start(0, true);
  auto serverB = start(2, true);
  auto client = start(1, false);
  ASSERT_TRUE(serverA->ok() && serverB->ok() && client->ok());
  ASSERT_TRUE(serverA->x().movePointer(serverA->window(), 10, 20));
  ASSERT_TRUE(serverB->x().movePointer(serverB->window(), 200, 100));
  auto fromA = [](const Rgb& c) { return c.r == 10 && c.g == 20; };
  auto fromB = [](const Rgb& c) { return c.r == 200 && c.g == 100; };
  ASSERT_TRUE(client->waitFor([&](const Rgb& c) { return fromA(c) || fromB(c); }, kWaitMs));
  // Every reading is one server's colour; over a while both show.
  bool sawA = false, sawB = false;
  for (int i = 0; i < 200 && !(sawA && sawB); ++i) {
    Rgb c;
    ASSERT_TRUE(client->x().averageColour(client->window(), &c));
    // A reading can straddle a repaint; only whole-window readings count.
    sawA = sawA || fromA(c);
    sawB = sawB || fromB(c);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(sawA && sawB) << "the client stuck to one server";
  for (Instance* i : {serverA.get(), serverB.get(), client.get()}) expectCleanExit(*i);
  EXPECT_EQ(client->console().find("can't bind"), std::string::npos);
}

// Without a network file the client asks for group 0.0.0.0 on port 0: the join fails, and
// every frame after that tries again from a fresh socket, which binds each time.
TEST_F(Reliability, ClientThatCannotJoinRetriesEveryFrameAndStaysGrey) {
  Instance client(net, 1, cltest::RoleFile(false), "");
  ASSERT_TRUE(client.ok()) << client.error();
  const std::string trying = "---------- trying to bind --------- \n";
  ASSERT_TRUE(client.waitForConsole(trying, 3, kWaitMs)) << client.console();
  const size_t before = cltest::CountOf(client.console(), trying);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_GT(cltest::CountOf(client.console(), trying), before) << "the retries stopped";
  Rgb shown;
  ASSERT_TRUE(client.x().averageColour(client.window(), &shown));
  EXPECT_EQ(shown, kGrey);
  EXPECT_EQ(client.console().find("bound \n"), std::string::npos);
  EXPECT_EQ(client.console().find("can't bind to port"), std::string::npos) << "the port was free";
  expectCleanExit(client);
}

// Another program holds the port without address reuse: the client retries every frame,
// and once the port is free it binds and follows the server.
TEST_F(Reliability, ClientBindsOnceAPortHeldWithoutReuseIsFree) {
  cltest::UdpPeer holder(net, 1, cltest::HolderOf(kPort, false));
  ASSERT_TRUE(holder.ok()) << holder.error();
  auto server = start(0, true);
  auto client = start(1, false);
  ASSERT_TRUE(server->ok() && client->ok());
  ASSERT_TRUE(server->x().movePointer(server->window(), 123, 45));
  ASSERT_TRUE(client->waitForConsole(kFailedBind, 3, kWaitMs)) << client->console();
  Rgb shown;
  ASSERT_TRUE(client->x().averageColour(client->window(), &shown));
  EXPECT_EQ(shown, kGrey);
  EXPECT_EQ(client->console().find("bound \n"), std::string::npos);

  holder.close();
  EXPECT_TRUE(client->waitForConsole("bound \n", 1, kWaitMs)) << client->console();
  EXPECT_TRUE(client->waitFor([](const Rgb& c) { return c.r == 123 && c.g == 45; }, kWaitMs, &shown))
      << cltest::ToString(shown);
  for (Instance* i : {server.get(), client.get()}) expectCleanExit(*i);
}

// The window manager's close button: freeglut's default for WM_DELETE_WINDOW ends the
// program through exit(), so the exit handler runs and the socket is given back.
TEST_F(Reliability, WindowClosedByTheWindowManagerEndsTheProgramCleanly) {
  auto client = start(1, false);
  ASSERT_TRUE(client->ok());
  ASSERT_TRUE(client->waitForConsole("bound \n", 1, kWaitMs)) << client->console();
  Display* dpy = client->x().display();
  const Atom protocols = XInternAtom(dpy, "WM_PROTOCOLS", False);
  const Atom deleteWindow = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
  Atom* listed = nullptr;
  int count = 0;
  ASSERT_TRUE(XGetWMProtocols(dpy, client->window(), &listed, &count));
  const bool offersDelete = std::find(listed, listed + count, deleteWindow) != listed + count;
  XFree(listed);
  ASSERT_TRUE(offersDelete) << "WM_DELETE_WINDOW is not in WM_PROTOCOLS";

  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = client->window();
  event.xclient.message_type = protocols;
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(deleteWindow);
  event.xclient.data.l[1] = CurrentTime;
  ASSERT_TRUE(XSendEvent(dpy, client->window(), False, NoEventMask, &event));
  XSync(dpy, False);

  const int status = client->waitForExit(20000);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << " (-1: still running)";
  const cltest::UdpPeer after(net, 1, cltest::HolderOf(kPort, false));
  EXPECT_TRUE(after.ok()) << "the port is still taken: " << after.error();
}

}  // namespace
