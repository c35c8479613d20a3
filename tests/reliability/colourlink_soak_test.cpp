// One server and three clients on hosts of their own for COLOURLINK_SOAK_SECONDS (default
// 8): every instance's resident memory stays flat after warm-up, every client keeps
// following the server's pointer, and a listener on a fifth host sees every record the
// server sent, in order (its frame counter in bytes 12..15).
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "instance.h"
#include "networkPacket.h"
#include "process.h"
#include "udp_peer.h"

namespace {

using cltest::Instance;
using cltest::Rgb;
using Clock = std::chrono::steady_clock;

constexpr const char* kGroup = "239.255.76.70";
constexpr int kPort = 20293;
constexpr int kWaitMs = 20000;

int SoakSeconds() {
  const char* v = std::getenv("COLOURLINK_SOAK_SECONDS");
  const int s = v ? std::atoi(v) : 0;
  return s > 0 ? s : 8;
}

// Counts the server's records on a host of its own: the first counter seen, the last, and
// every break in the sequence.
class Listener {
 public:
  Listener(const cltest::TestNetwork& net, int host) : peer_(net, host, Options()), thread_(&Listener::run, this) {}
  ~Listener() {
    stop_ = true;
    thread_.join();
  }
  bool ok() const { return peer_.ok(); }
  long records() const { return records_; }
  long gaps() const { return gaps_; }
  long backwards() const { return backwards_; }

 private:
  static cltest::UdpPeerOptions Options() {
    cltest::UdpPeerOptions options = cltest::MemberOf(kGroup, kPort);
    // Room for seconds of records: a listener that falls behind for a moment must not
    // count its own overflow as loss on the bridge.
    options.receiveBuffer = 64 << 20;
    return options;
  }

  void run() {
    bool first = true;
    uint32_t last = 0;
    cltest::Bytes datagram;
    while (peer_.ok() && !stop_) {
      // The server's records are whole: 16 bytes.
      if (!peer_.receive(&datagram, 100) || datagram.size() != clrecord::kRecordSize) continue;
      const networkPacket got = clrecord::DecodeRecord(datagram.data());
      const uint32_t counter = clrecord::Counter(got);
      if (!first) {
        if (counter <= last) {
          ++backwards_;
        } else if (counter != last + 1) {
          ++gaps_;
        }
      }
      first = false;
      last = counter;
      ++records_;
    }
  }

  const cltest::UdpPeer peer_;
  std::atomic<bool> stop_{false};
  std::atomic<long> records_{0}, gaps_{0}, backwards_{0};
  std::thread thread_;
};

TEST(Soak, InstancesStayFlatAndFollowAndNoRecordIsLost) {
  cltest::TestNetwork net(5);
  ASSERT_TRUE(net.ok()) << net.error();
  const int seconds = SoakSeconds();
  Listener listener(net, 4);
  ASSERT_TRUE(listener.ok());

  auto server = std::make_unique<Instance>(net, 0, cltest::RoleFile(true), cltest::NetworkFile(kGroup, kPort));
  ASSERT_TRUE(server->ok()) << server->error();
  std::vector<std::unique_ptr<Instance>> clients;
  for (int host = 1; host <= 3; ++host) {
    clients.push_back(
        std::make_unique<Instance>(net, host, cltest::RoleFile(false), cltest::NetworkFile(kGroup, kPort)));
    ASSERT_TRUE(clients.back()->ok()) << clients.back()->error();
  }
  std::vector<Instance*> all{server.get()};
  for (auto& c : clients) all.push_back(c.get());

  const auto begin = Clock::now();
  const auto warmUp = begin + std::chrono::milliseconds(seconds * 1000 / 4 + 1000);
  const auto end = begin + std::chrono::seconds(seconds) + std::chrono::milliseconds(1000);
  std::vector<long> afterWarmUp(all.size(), -1), last(all.size(), -1), peak(all.size(), 0);
  int moves = 0;
  while (Clock::now() < end) {
    // A new pointer position now and then; every client must show it.
    const int x = 20 + (moves * 37) % 200, y = 10 + (moves * 23) % 200;
    ++moves;
    ASSERT_TRUE(server->x().movePointer(server->window(), x, y));
    for (size_t c = 0; c < clients.size(); ++c) {
      Rgb shown;
      ASSERT_TRUE(clients[c]->waitFor([&](const Rgb& s) { return s.r == x && s.g == y; }, kWaitMs, &shown))
          << "client " << c << " stopped following at move " << moves << ": " << cltest::ToString(shown);
    }
    for (size_t i = 0; i < all.size(); ++i) {
      last[i] = cltest::ResidentKb(all[i]->pid());
      ASSERT_GT(last[i], 0) << "instance " << i << " is gone";
      if (last[i] > peak[i]) peak[i] = last[i];
      if (afterWarmUp[i] < 0 && Clock::now() >= warmUp) afterWarmUp[i] = last[i];
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }

  for (size_t i = 0; i < all.size(); ++i) {
#ifndef COLOURLINK_SANITIZED
    // Allocators and the GL driver move pages about a little; a leak of one record's worth
    // a frame would pass this in a short run and fail the long one.
    const long tolerance = 1024 + afterWarmUp[i] / 50;
    EXPECT_LE(last[i], afterWarmUp[i] + tolerance)
        << "instance " << i << " grew from " << afterWarmUp[i] << " kB to " << last[i] << " kB";
#endif  // AddressSanitizer keeps freed memory in quarantine: there the growth says nothing
    std::printf("instance %zu: VmRSS %ld kB after warm-up, %ld kB at the end, peak %ld kB\n", i, afterWarmUp[i],
                last[i], peak[i]);
  }
  for (Instance* i : all) {
    const int status = i->pressEscapeAndWait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }
  std::printf("listener: %ld records, %ld gaps, %ld out of order; %d pointer moves in %d s\n", listener.records(),
              listener.gaps(), listener.backwards(), moves, seconds);
  EXPECT_GT(listener.records(), 0);
  EXPECT_EQ(listener.gaps(), 0) << "records lost on the bridge";
  EXPECT_EQ(listener.backwards(), 0) << "records reordered on the bridge";
}

}  // namespace
