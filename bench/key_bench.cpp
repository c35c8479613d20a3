// The room's key on the hot paths, in one run and one private network namespace (run it
// through scripts/netns-run.sh):
//   BM_KeyedClientDrain/N   a keyed client's frame step draining N waiting keyed datagrams
//                           (tag checked, session and counter followed), against
//   BM_PlainClientDrain/N   the same frame step without a key, draining N bare records;
//   BM_KeyedServerSend      a keyed server's frame step (tag made, 48 bytes sent), against
//   BM_PlainServerSend      the same without a key (16 bytes).
// Both drains fill the queue the same way, outside the timed region, and check that the
// last datagram was applied. It ends with the bytes each record takes on the wire.
#include <benchmark/benchmark.h>

#include <poll.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "keyedLink.h"
#include "linkKey.h"
#include "net_queue.h"
#include "netns_guard.h"
#include "networkManager.h"
#include "process.h"
#include "ratio_report.h"
#include "stdout_capture.h"
#include "udp_peer.h"

namespace {

using clbench::kGroup;
using clbench::kPort;
using Clock = std::chrono::steady_clock;

std::string g_keyPath;  // the room's key, written once in main

// Sends `count` datagrams made by `make` and waits until the empty queue of `receiver`
// holds them all.
class Filler {
 public:
  bool fill(int receiver, int count, const std::function<cltest::Bytes(int)>& make, std::string* why) {
    if (clbench::QueuedBytes(receiver) != 0) return fail(why, "the queue was not empty before the fill");
    if (perDatagram_ == 0) {
      // Learned from a probe: the system charges a queued datagram with its whole buffer.
      if (!sender_.send(kGroup, kPort, make(-1))) return fail(why, "sendto failed");
      pollfd one{receiver, POLLIN, 0};
      if (poll(&one, 1, 2000) != 1) return fail(why, "a datagram sent to the group did not arrive");
      perDatagram_ = clbench::QueuedBytes(receiver);
      char sink[128];
      recv(receiver, sink, sizeof sink, 0);
    }
    for (int i = 0; i < count; ++i) {
      if (!sender_.send(kGroup, kPort, make(i))) return fail(why, "sendto failed");
    }
    const long wanted = perDatagram_ * count;
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    while (clbench::QueuedBytes(receiver) < wanted && Clock::now() < deadline) std::this_thread::yield();
    if (clbench::QueuedBytes(receiver) != wanted) return fail(why, "the queue did not take every datagram");
    return true;
  }

 private:
  static bool fail(std::string* why, const char* text) {
    *why = text;
    return false;
  }
  cltest::UdpPeer sender_{cltest::SenderOn()};
  long perDatagram_ = 0;
};

cllink::LinkSettings KeyedSettings(bool server) {
  cllink::LinkSettings link;
  link.amServer = server;
  link.keyNamed = true;
  link.keyPath = g_keyPath;
  return link;
}

clkey::Key RoomKey() {
  clkey::Key key;
  std::string why;
  clkey::LoadKey(g_keyPath, &key, &why);
  return key;
}

void ClientDrain(benchmark::State& state, bool keyed) {
  networkManager manager;
  const int count = static_cast<int>(state.range(0));
  {
    cltest::QuietStdout quiet;
    cltest::StdoutCapture said(2);
    manager.amServer = false;
    manager.ip = kGroup;
    manager.portNum = kPort;
    if (keyed) manager.keyed.load(KeyedSettings(false));
    const int buffer = clbench::ReceiveBufferFor(count);
    if (buffer > 0) manager.udpManager.SetReceiveBufferSize(buffer);
    manager.bind();
  }
  if (!manager.connected) return state.SkipWithError("client did not bind");
  clkey::keyedSender room(RoomKey());
  const auto make = [&](int number) {
    const clrecord::RecordBytes record = clrecord::EncodeRecord({number, 0, 0, 0});
    if (!keyed) return cltest::Bytes(record.begin(), record.end());
    const unsigned char* d = room.seal(record.data());
    return cltest::Bytes(d, d + clkey::kKeyedSize);
  };
  Filler filler;
  std::string why;
  cltest::QuietStdout quiet;
  for (auto _ : state) {
    if (!filler.fill(static_cast<int>(manager.udpManager.m_sock), count, make, &why)) {
      state.SkipWithError(why.c_str());
      break;
    }
    manager.packet.red = -1;
    const Clock::time_point start = Clock::now();
    manager.update();
    const Clock::time_point end = Clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    if (manager.packet.red != count - 1) {
      state.SkipWithError(("applied " + std::to_string(manager.packet.red) + " last").c_str());
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * count);
}

void BM_KeyedClientDrain(benchmark::State& state) { ClientDrain(state, true); }
void BM_PlainClientDrain(benchmark::State& state) { ClientDrain(state, false); }

void ServerSend(benchmark::State& state, bool keyed) {
  networkManager manager;
  manager.amServer = true;
  manager.ip = kGroup;
  manager.portNum = kPort;
  {
    cltest::QuietStdout quiet;
    if (keyed) manager.keyed.load(KeyedSettings(true));
    manager.connect();
  }
  if (!manager.connected) return state.SkipWithError("server did not connect");
  std::int32_t frame = 0;
  for (auto _ : state) {
    manager.packet.red = frame++ & 0xff;
    manager.update();
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_KeyedServerSend(benchmark::State& state) { ServerSend(state, true); }
void BM_PlainServerSend(benchmark::State& state) { ServerSend(state, false); }

BENCHMARK(BM_KeyedClientDrain)->Arg(1)->Arg(256)->Arg(4096)->UseManualTime();
BENCHMARK(BM_PlainClientDrain)->Arg(1)->Arg(256)->Arg(4096)->UseManualTime();
BENCHMARK(BM_KeyedServerSend);
BENCHMARK(BM_PlainServerSend);

// An Ethernet frame carries the payload behind 14 bytes of Ethernet, 20 of IPv4 and 8 of
// UDP headers, and is at least 60 bytes (without its 4-byte check sum).
int FrameBytes(int payload) {
  const int frame = 14 + 20 + 8 + payload;
  return frame < 60 ? 60 : frame;
}

}  // namespace

int main(int argc, char** argv) {
  cltest::RequirePrivateNetwork();
  clbench::AllowLargeReceiveBuffers();
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  cltest::TempDir keys;
  g_keyPath = keys.path() + "/room.key";
  std::string why;
  if (!clkey::MakeKeyFile(g_keyPath, &why)) {
    std::fprintf(stderr, "%s\n", why.c_str());
    return 1;
  }
  using clbench::Target;
  std::vector<clbench::Comparison> table;
  for (const char* n : {"1", "256", "4096"}) {
    const std::string arg = std::string("/") + n;
    // One record a frame is a client at the server's pace; the deep queues for orientation.
    table.push_back({"BM_KeyedClientDrain" + arg, "BM_PlainClientDrain" + arg,
                     arg == "/1" ? Target::kMaxCost : Target::kNone, 1.1,
                     std::string("client frame step with a key, ") + n + " records, cost against without"});
  }
  table.push_back({"BM_KeyedServerSend", "BM_PlainServerSend", Target::kNone, 0,
                   "server frame step with a key, cost against without"});
  const int status = clbench::RunWithRatios(argc, argv, table);
  std::printf("\nbytes per record: payload %d without a key, %zu with one; Ethernet frame %d and %d "
              "(headers included, check sum not); %.2f times the bytes on the wire\n",
              16, clkey::kKeyedSize, FrameBytes(16), FrameBytes(static_cast<int>(clkey::kKeyedSize)),
              static_cast<double>(FrameBytes(static_cast<int>(clkey::kKeyedSize))) / FrameBytes(16));
  return status;
}
