// The frame step of either role allocates nothing: thousands of networkManager::update
// calls, on a server that sends and on a client fed records by a plain sender, counted by
// a global operator new (and malloc, which the C library's printf would use) that counts
// only while a frame step runs.
#include "networkManager.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "ofGraphics.h"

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

// A plain socket: a sender bound to 127.0.0.1 (loopback has no address of the scope a
// group needs), or a member of the group on the port, to see what a server sends.
class PlainSocket {
 public:
  explicit PlainSocket(bool member) : fd_(socket(AF_INET, SOCK_DGRAM, 0)) {
    const int on = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = member ? htons(kPort) : 0;
    local.sin_addr.s_addr = member ? htonl(INADDR_ANY) : htonl(INADDR_LOOPBACK);
    ok_ = bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
    if (member) {
      ip_mreq join{};
      join.imr_multiaddr.s_addr = inet_addr(kGroup);
      ok_ = ok_ && setsockopt(fd_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof join) == 0;
    }
  }
  ~PlainSocket() { close(fd_); }
  bool ok() const { return ok_; }

  bool send(int32_t red) const {
    const clrecord::RecordBytes record = clrecord::EncodeRecord({red, 2, 3, 0});
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(kPort);
    to.sin_addr.s_addr = inet_addr(kGroup);
    return sendto(fd_, record.data(), record.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                  sizeof to) == static_cast<ssize_t>(record.size());
  }
  // Takes every datagram that has arrived; returns how many.
  int drain() const {
    int got = 0;
    char sink[64];
    while (recv(fd_, sink, sizeof sink, MSG_DONTWAIT) >= 0) ++got;
    return got;
  }

 private:
  int fd_;
  bool ok_ = false;
};

bool Readable(clnet::SocketHandle sock) {
  return clnet::WaitReadableMs(sock, 5000) == clnet::Readiness::kReady;
}

// Standard output goes to /dev/null while the frames run, so that the client's lines do
// not flood the log; failures are reported after it is back.
class QuietStdout {
 public:
  QuietStdout() {
    std::fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    close(null);
  }
  ~QuietStdout() {
    std::fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
  }

 private:
  int saved_;
};

class FrameSteps : public testing::Test {
 protected:
  void SetUp() override {
    newCalls = 0;
    mallocCalls = 0;
  }
  static void Counted(networkManager& manager) {
    counting = true;
    manager.update();
    counting = false;
  }
};

TEST_F(FrameSteps, ServerSendsEveryFrameWithoutAllocating) {
  PlainSocket listener(true);
  ASSERT_TRUE(listener.ok());
  networkManager server;
  server.amServer = true;
  server.ip = kGroup;
  server.portNum = kPort;
  server.connect();
  ASSERT_TRUE(server.connected);
  server.update();  // the first send, outside the count

  int received = 0;
  {
    QuietStdout quiet;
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
  PlainSocket sender(false);
  ASSERT_TRUE(sender.ok());
  networkManager client;
  client.amServer = false;
  client.ip = kGroup;
  client.portNum = kPort;
  client.bind();
  ASSERT_TRUE(client.connected);
  ASSERT_TRUE(sender.send(-1));
  ASSERT_TRUE(Readable(client.udpManager.m_sock));
  int applied = 0;
  int32_t lastApplied = -1;
  int framesRun = 0;
  {
    QuietStdout quiet;
    client.update();  // the first line sets up standard output's buffer
    lastApplied = client.packet.red;
    for (; framesRun < kFrames; ++framesRun) {
      // Nothing, one or two records per frame, the last one numbered by the frame.
      const int frame = framesRun;
      const int records = frame % 3;
      bool sent = true;
      for (int i = 0; i < records; ++i) sent = sent && sender.send(i + 1 == records ? frame : -2);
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

}  // namespace
