// The frame step of either role allocates nothing: thousands of networkManager::update
// calls, on a server that sends and on a client fed records by a plain sender, counted by
// a global operator new (and malloc, which the C library's printf would use) that counts
// only while a frame step runs. With status reports, the frames that send no report
// allocate nothing either.
#include "networkManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "networkPacket.h"
#include "ofGraphics.h"
#include "statusSender.h"
#include "stdout_capture.h"
#include "udp_peer.h"

namespace {

std::atomic<bool> counting{false};
std::atomic<long> newCalls{0};
std::atomic<long> mallocCalls{0};

void Count(std::atomic<long>& calls) {
  if (counting.load(std::memory_order_relaxed)) calls.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

void* operator new(std::size_t size) {
  Count(newCalls);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  Count(newCalls);
  return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
// The replacements pair new with malloc and delete with free, which the compiler cannot
// see across the replaced operators.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

// The C library's allocator under glibc's own names, so that malloc can be counted too.
extern "C" void* __libc_malloc(std::size_t);
extern "C" void* __libc_calloc(std::size_t, std::size_t);
extern "C" void* __libc_realloc(void*, std::size_t);
extern "C" void* malloc(std::size_t size) {
  Count(mallocCalls);
  return __libc_malloc(size);
}
extern "C" void* calloc(std::size_t n, std::size_t size) {
  Count(mallocCalls);
  return __libc_calloc(n, size);
}
extern "C" void* realloc(void* p, std::size_t size) {
  Count(mallocCalls);
  return __libc_realloc(p, size);
}

namespace {

char kGroup[] = "239.12.34.58";
constexpr uint16_t kPort = 12021;
constexpr int kFrames = 5000;

// Records numbered by `red` to the group, from a plain sender.
bool SendRecord(const cltest::UdpPeer& sender, int32_t red) {
  return sender.send(kGroup, kPort, clrecord::EncodeRecord({red, 2, 3, 0}));
}

bool Readable(clnet::SocketHandle sock) {
  return clnet::WaitReadableMs(sock, 5000) == clnet::Readiness::kReady;
}

// The frames run with standard output sent to /dev/null, so that the client's lines do not
// flood the log; failures are reported once it is back.
class FrameSteps : public testing::Test {
 protected:
  void SetUp() override {
    newCalls = 0;
    mallocCalls = 0;
  }
  // The role, group and port as loadIdSettings would set them.
  static void Configure(networkManager& manager, bool server) {
    manager.amServer = server;
    manager.ip = kGroup;
    manager.portNum = kPort;
  }
  static void Counted(networkManager& manager) {
    counting = true;
    manager.update();
    counting = false;
  }
};

TEST_F(FrameSteps, ServerSendsEveryFrameWithoutAllocating) {
  const cltest::UdpPeer listener(cltest::MemberOf(kGroup, kPort));
  ASSERT_TRUE(listener.ok()) << listener.error();
  networkManager server;
  Configure(server, true);
  server.connect();
  ASSERT_TRUE(server.connected);
  server.update();  // the first send, outside the count

  int received = 0;
  {
    cltest::QuietStdout quiet;
    for (int frame = 0; frame < kFrames; ++frame) {
      server.packet.red = frame & 0xff;
      Counted(server);
      if (frame % 64 == 63) received += listener.drain();  // keeps the listener's queue short
    }
  }
  received += listener.drain();
  EXPECT_EQ(newCalls.load(), 0);
  EXPECT_EQ(mallocCalls.load(), 0);
  // The count means something only if the frames did send.
  EXPECT_GT(received, kFrames / 2);
}

TEST_F(FrameSteps, ClientDrainsAndAppliesEveryFrameWithoutAllocating) {
  const cltest::UdpPeer sender(cltest::SenderOn());
  ASSERT_TRUE(sender.ok()) << sender.error();
  networkManager client;
  Configure(client, false);
  client.bind();
  ASSERT_TRUE(client.connected);
  ASSERT_TRUE(SendRecord(sender, -1));
  ASSERT_TRUE(Readable(client.udpManager.m_sock));
  int applied = 0;
  int32_t lastApplied = -1;
  int framesRun = 0;
  {
    cltest::QuietStdout quiet;
    client.update();  // the first line sets up standard output's buffer
    lastApplied = client.packet.red;
    for (; framesRun < kFrames; ++framesRun) {
      // Nothing, one or two records per frame, the last one numbered by the frame.
      const int frame = framesRun;
      const int records = frame % 3;
      bool sent = true;
      for (int i = 0; i < records; ++i) sent = sent && SendRecord(sender, i + 1 == records ? frame : -2);
      if (!sent || (records > 0 && !Readable(client.udpManager.m_sock))) break;
      client.packet.red = -3;
      Counted(client);
      if (client.packet.red != -3) lastApplied = client.packet.red;
      if (records > 0 && client.packet.red == frame) ++applied;
    }
  }
  ASSERT_EQ(framesRun, kFrames) << "a record was not sent or did not arrive";
  EXPECT_EQ(newCalls.load(), 0);
  EXPECT_EQ(mallocCalls.load(), 0);
  // The count means something only if the frames took records in and applied them.
  // Loopback may deliver a frame's second record after poll saw the first; most frames
  // still apply their own.
  EXPECT_GT(applied, kFrames / 2);
  EXPECT_NEAR(ofBgColorPtr()[0] * 255.0f, lastApplied, 0.01);  // stored as 0..1
}

// The link's clock, moved by the test: a frame each 4 ms, so that reports fall due.
int64_t g_statusNow = 0;
int64_t StatusClock() { return g_statusNow; }

class StatusFrames : public FrameSteps, public testing::WithParamInterface<bool> {};

TEST_P(StatusFrames, FramesWithoutAReportDoNotAllocate) {
  const bool server = GetParam();
  const cltest::UdpPeer listener(cltest::MemberOf("239.12.34.59", 12022));
  ASSERT_TRUE(listener.ok()) << listener.error();
  const cltest::UdpPeer sender(cltest::SenderOn());
  ASSERT_TRUE(sender.ok()) << sender.error();
  networkManager link;
  Configure(link, server);
  link.options.clockMs = StatusClock;
  clstatus::senderSettings settings;
  settings.group = "239.12.34.59";
  settings.port = 12022;
  settings.name = "screen";
  clstatus::statusSender status(settings);
  long framesWithReport = 0;
  long allocatingFrames = 0;
  {
    cltest::QuietStdout quiet;
    if (server) {
      link.connect();
    } else {
      link.bind();
    }
    ASSERT_TRUE(link.connected);
    status.start(link);
    link.update();  // the first line sets up standard output's buffer
    for (int frame = 0; frame < kFrames; ++frame) {
      g_statusNow += 4;
      if (!server && frame % 2 == 0) SendRecord(sender, frame);
      const uint32_t before = status.reportsSent();
      newCalls = 0;
      mallocCalls = 0;
      counting = true;
      link.update();
      status.frame(link);
      counting = false;
      if (status.reportsSent() != before) {
        ++framesWithReport;
      } else if (newCalls.load() != 0 || mallocCalls.load() != 0) {
        ++allocatingFrames;
      }
      if (frame % 64 == 63) listener.drain();
    }
  }
  EXPECT_EQ(allocatingFrames, 0);
  // 5000 frames of 4 ms: a report each second, and the count means something only then.
  EXPECT_GE(framesWithReport, 19);
}

INSTANTIATE_TEST_SUITE_P(Roles, StatusFrames, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "server" : "client"; });

}  // namespace
