// Arbitrary datagram sequences into a client's socket, then its frame steps until the queue
// is empty. Each step must apply exactly what a frame takes in: the last datagram of 1 to 16
// bytes (zero-padded) among the first drain-limit ones read, empty and overlong ones
// dropped on the way, or nothing. Runs in a private network namespace (scripts/netns-run.sh); the group is on
// loopback. Each process takes a port of its own, so that the workers of libFuzzer's fork
// mode never see one another's datagrams.
//
// Input: a sequence of [size: 2 bytes little-endian, taken modulo 65508][that many bytes,
// cut short by the end of the input and padded with a pattern]. Short inputs thus reach
// every datagram size.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "networkManager.h"
#include "netns_guard.h"
#include "ofGraphics.h"
#include "udp_peer.h"

namespace {

constexpr const char* kGroup = "239.255.76.68";
constexpr uint16_t kFirstPort = 20291;
constexpr int kPorts = 1024;
constexpr int kMaxDatagram = 65507;
// Keeps every sequence inside the receive buffer, so that nothing the model counts on is
// dropped by the kernel.
constexpr size_t kMaxBytesPerInput = 96 * 1024;
constexpr size_t kMaxDatagramsPerInput = 48;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "fuzz_receive: %s\n", what);
  std::abort();
}

cltest::UdpPeerOptions SenderOptions() {
  cltest::UdpPeerOptions options = cltest::SenderOn("127.0.0.1");
  options.sendBuffer = 4 << 20;
  return options;
}

// The first port from kFirstPort on that no other process of this namespace holds. The
// claim is an abstract unix socket named after the port, which the kernel frees when the
// process ends, however it ends.
uint16_t ClaimPort() {
  for (int i = 0; i < kPorts; ++i) {
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) Fail("claim socket");
    sockaddr_un name{};
    name.sun_family = AF_UNIX;
    const int len = std::snprintf(name.sun_path + 1, sizeof name.sun_path - 1, "colourlink-fuzz-receive-%d", i);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&name), offsetof(sockaddr_un, sun_path) + 1 + len) == 0) {
      return static_cast<uint16_t>(kFirstPort + i);  // fd stays open: the claim
    }
    close(fd);
  }
  Fail("no port left to claim");
}

struct Link {
  Link() {
    cltest::RequirePrivateNetwork();  // exits when the namespace is the machine's own
    port = ClaimPort();
    if (std::freopen("/dev/null", "w", stdout) == nullptr) Fail("stdout");
    client.amServer = false;
    client.ip = kGroup;
    client.portNum = port;
    client.udpManager.SetReceiveBufferSize(4 << 20);
    client.bind();
    if (!client.connected) Fail("client did not bind");
    sender = std::make_unique<cltest::UdpPeer>(SenderOptions());
    if (!sender->ok()) Fail("sender");
  }
  uint16_t port = 0;
  networkManager client;
  std::unique_ptr<cltest::UdpPeer> sender;  // opened once the namespace has been checked
};

bool SameBackground(const networkPacket& p) {
  const float* bg = ofBgColorPtr();
  return bg[0] == static_cast<float>(p.red / 255.0) && bg[1] == static_cast<float>(p.green / 255.0) &&
         bg[2] == static_cast<float>(p.blue / 255.0) && bg[3] == 1.0f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Link link;
  networkManager& client = link.client;

  std::deque<cltest::Bytes> queued;
  size_t pos = 0, total = 0;
  while (pos + 2 <= size && queued.size() < kMaxDatagramsPerInput) {
    size_t n = (data[pos] | (data[pos + 1] << 8)) % (kMaxDatagram + 1);
    pos += 2;
    if (total + n > kMaxBytesPerInput) break;
    cltest::Bytes d(n);
    for (size_t i = 0; i < n; ++i) d[i] = pos + i < size ? data[pos + i] : static_cast<unsigned char>(i * 7);
    pos += n < size - pos ? n : size - pos;
    total += n;
    if (!link.sender->send(kGroup, link.port, d)) Fail("sendto");
    queued.push_back(std::move(d));
  }

  // One frame at a time, against a model of its drain; a frame that takes nothing in must
  // leave the record and the background alone.
  for (int frame = 0; frame < 1000; ++frame) {
    const bool lastFrame = queued.empty();
    bool applies = false;
    networkPacket want = client.packet;
    for (int reads = 0; reads < client.drainLimit() && !queued.empty(); ++reads) {
      cltest::Bytes d = std::move(queued.front());
      queued.pop_front();
      // No record: dropped, a read of its own, and the drain goes on.
      if (d.empty() || d.size() > sizeof(networkPacket)) continue;
      std::memset(&want, 0, sizeof want);
      std::memcpy(&want, d.data(), d.size());
      applies = true;
    }
    const networkPacket before = client.packet;
    const bool bgBefore = SameBackground(before);
    client.update();
    if (std::memcmp(&client.packet, &want, sizeof want) != 0) Fail("record differs from the last one taken in");
    if (applies && !SameBackground(want)) Fail("background is not the record's colour");
    if (!applies && bgBefore && !SameBackground(before)) Fail("background changed without a record");
    if (lastFrame) break;
  }
  return 0;
}
