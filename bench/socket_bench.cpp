// The socket paths of colourlink against the bare system calls, in one run and one private
// network namespace (run it through scripts/netns-run.sh):
//   BM_ClientDrain/N       a client's frame step draining N waiting records, against
//   BM_ClientDrainFromServer/N     the same with the server chosen (--server-address) and
//                          every record from it, against BM_ClientDrain/N;
//   BM_ClientDrainWithStatus/N     the same frame step with status reports (--status)
//                          after it, on a clock of 60 frames a second (a report every 60
//                          frames), against BM_ClientDrain/N;
//   BM_BareSelectRecvfromDrain/N   select with a zero limit, then recvfrom, per record;
//   BM_BareRecvfromDrain/N         one non-blocking recvfrom per record (one call: the limit);
//   BM_BareRecvmmsgDrain/N         batches of recvmmsg (orientation only);
//   BM_UdpReceiveDrain/N   ofxUDPManager::Receive alone, to tell the class from the manager;
//   BM_ServerSend          a server's frame step sending one record, against BM_BareSendto;
//   BM_ServerSendBridge    the same from one test host to a receiver on another, across a
//                          bridge, against BM_BareSendtoBridge;
//   BM_ReceiveEmpty        Receive with limit 0 on an empty queue, against
//                          BM_BareRecvfromEmpty and BM_BareSelectEmpty; for orientation,
//                          BM_BareRecvfromEmptyChecked (recvfrom and the errno check).
// The queue is filled outside the timed region; the drains time themselves. Drains of up to
// 256 records use the system's default receive buffer, as the program does; 4096 the deep
// one.
#include <benchmark/benchmark.h>

#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "net_queue.h"
#include "netns_guard.h"
#include "networkManager.h"
#include "ofxUDPManager.h"
#include "ratio_report.h"
#include "statusSender.h"
#include "stdout_capture.h"
#include "testnet.h"
#include "udp_peer.h"

namespace {

using clbench::kGroup;
using clbench::kPort;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// Times `drain` over a queue of state.range(0) records refilled before every iteration.
// `drain` returns how many records it took; anything but all of them fails the run.
template <typename Drain>
void TimeDrains(benchmark::State& state, int receiver, Drain drain) {
  const int count = static_cast<int>(state.range(0));
  clbench::QueueFiller filler;
  std::string why;
  for (auto _ : state) {
    if (!filler.fill(receiver, count, &why)) {
      state.SkipWithError(why.c_str());
      break;
    }
    const Clock::time_point start = Clock::now();
    const int got = drain();
    const Clock::time_point end = Clock::now();
    state.SetIterationTime(Seconds(start, end));
    if (got != count) {
      why = "drained " + std::to_string(got) + " of " + std::to_string(count);
      state.SkipWithError(why.c_str());
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * count);
}

void BM_BareSelectRecvfromDrain(benchmark::State& state) {
  const int fd = clbench::OpenBareReceiver(clbench::ReceiveBufferFor(state.range(0)));
  if (fd < 0) return state.SkipWithError("no receiver");
  TimeDrains(state, fd, [fd] {
    int got = 0;
    for (;;) {
      fd_set readable;
      FD_ZERO(&readable);
      FD_SET(fd, &readable);
      timeval now{0, 0};
      if (select(fd + 1, &readable, nullptr, nullptr, &now) <= 0) break;
      char buffer[16];
      sockaddr_in from;
      socklen_t length = sizeof(from);
      if (recvfrom(fd, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from),
                   &length) <= 0) {
        break;
      }
      benchmark::DoNotOptimize(buffer);
      ++got;
    }
    return got;
  });
  close(fd);
}

void BM_BareRecvfromDrain(benchmark::State& state) {
  const int fd = clbench::OpenBareReceiver(clbench::ReceiveBufferFor(state.range(0)));
  if (fd < 0) return state.SkipWithError("no receiver");
  TimeDrains(state, fd, [fd] {
    int got = 0;
    for (;;) {
      char buffer[16];
      sockaddr_in from;
      socklen_t length = sizeof(from);
      if (recvfrom(fd, buffer, sizeof(buffer), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from),
                   &length) <= 0) {
        break;
      }
      benchmark::DoNotOptimize(buffer);
      ++got;
    }
    return got;
  });
  close(fd);
}

void BM_BareRecvmmsgDrain(benchmark::State& state) {
  const int fd = clbench::OpenBareReceiver(clbench::ReceiveBufferFor(state.range(0)));
  if (fd < 0) return state.SkipWithError("no receiver");
  TimeDrains(state, fd, [fd] {
    constexpr int kBatch = 64;
    static char buffers[kBatch][16];
    static iovec parts[kBatch];
    static mmsghdr messages[kBatch];
    int got = 0;
    for (;;) {
      for (int i = 0; i < kBatch; ++i) {
        parts[i] = {buffers[i], sizeof(buffers[i])};
        messages[i] = {};
        messages[i].msg_hdr.msg_iov = &parts[i];
        messages[i].msg_hdr.msg_iovlen = 1;
      }
      const int n = recvmmsg(fd, messages, kBatch, MSG_DONTWAIT, nullptr);
      if (n <= 0) break;
      got += n;
    }
    return got;
  });
  close(fd);
}

// A client socket as the manager sets it up: bound, joined, polling, with the system's
// default queue or, for deep drains, a larger one.
class ClientSocket {
 public:
  explicit ClientSocket(int receiveBuffer = 0) {
    ok_ = udp.Create() &&
          (receiveBuffer == 0 || udp.SetReceiveBufferSize(receiveBuffer)) &&
          udp.BindMcast(kGroup, kPort);
    udp.SetTimeoutReceive(0);
  }
  bool ok() const { return ok_; }
  ofxUDPManager udp;

 private:
  bool ok_;
};

void BM_UdpReceiveDrain(benchmark::State& state) {
  ClientSocket client(clbench::ReceiveBufferFor(state.range(0)));
  if (!client.ok()) return state.SkipWithError("no receiver");
  ofxUDPManager& udp = client.udp;
  TimeDrains(state, static_cast<int>(udp.m_sock), [&udp] {
    int got = 0;
    char buffer[16];
    while (udp.Receive(buffer, 16) > 0) ++got;
    benchmark::DoNotOptimize(buffer);
    return got;
  });
}

// A manager opened as a client, without the settings files: role, group and port set as
// loadIdSettings would set them; the receive buffer as deep as the drain needs.
// `server`: the chosen server's address, "" for none.
void OpenClient(networkManager& manager, int receiveBuffer, const char* server) {
  cltest::QuietStdout quiet;  // bind() prints
  cltest::StdoutCapture said(2);  // and says on standard error which membership it got
  manager.amServer = false;
  manager.ip = kGroup;
  manager.portNum = kPort;
  manager.choices.serverAddress = server;
  if (receiveBuffer > 0) manager.udpManager.SetReceiveBufferSize(receiveBuffer);
  manager.bind();
}

void ClientDrain(benchmark::State& state, const char* server) {
  networkManager manager;
  const int count = static_cast<int>(state.range(0));
  OpenClient(manager, clbench::ReceiveBufferFor(count), server);
  if (!manager.connected) return state.SkipWithError("client did not bind");
  // The frame step prints the record it applied; standard output is line-buffered as in
  // the program (see main), so that is one write a frame, here to /dev/null.
  cltest::QuietStdout quiet;
  TimeDrains(state, static_cast<int>(manager.udpManager.m_sock), [&manager, count] {
    manager.packet.red = -1;
    manager.update();
    // The last record is applied only when all before it were read.
    return manager.packet.red == count - 1 ? count : manager.packet.red + 1;
  });
}

void BM_ClientDrain(benchmark::State& state) { ClientDrain(state, ""); }

// The link's clock for the status reports: each frame step moves it by a 60th of a second.
int64_t g_frameClockMs = 0;
int64_t FrameClock() { return g_frameClockMs; }

void BM_ClientDrainWithStatus(benchmark::State& state) {
  networkManager manager;
  manager.options.clockMs = FrameClock;
  const int count = static_cast<int>(state.range(0));
  OpenClient(manager, clbench::ReceiveBufferFor(count), "");
  if (!manager.connected) return state.SkipWithError("client did not bind");
  clstatus::senderSettings settings;
  settings.name = "bench";
  clstatus::statusSender status(settings);
  status.start(manager);
  const uint32_t reportsBefore = status.reportsSent();
  int frames = 0;
  cltest::QuietStdout quiet;
  TimeDrains(state, static_cast<int>(manager.udpManager.m_sock), [&manager, &status, &frames, count] {
    manager.packet.red = -1;
    g_frameClockMs += (++frames % 3 == 0) ? 16 : 17;
    manager.update();
    status.frame(manager);
    return manager.packet.red == count - 1 ? count : manager.packet.red + 1;
  });
  // The figure means something only if reports went out at their pace.
  const uint32_t reports = status.reportsSent() - reportsBefore;
  if (state.iterations() >= 600 && (reports < state.iterations() / 70 || reports > state.iterations() / 50 + 2)) {
    state.SkipWithError(("reports: " + std::to_string(reports)).c_str());
  }
}
// The queue filler sends from 127.0.0.1: every record passes the filter.
void BM_ClientDrainFromServer(benchmark::State& state) { ClientDrain(state, "127.0.0.1"); }

void ServerSend(benchmark::State& state) {
  networkManager manager;
  manager.amServer = true;
  manager.ip = kGroup;
  manager.portNum = kPort;
  {
    cltest::QuietStdout quiet;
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

void BareSendto(benchmark::State& state) {
  const int fd = clbench::OpenBareSender();
  if (fd < 0) return state.SkipWithError("no sender");
  const sockaddr_in group = clbench::GroupAddress();
  std::int32_t record[4] = {0, 0, 0, 0};
  for (auto _ : state) {
    record[0] = (record[0] + 1) & 0xff;
    sendto(fd, record, sizeof(record), 0, reinterpret_cast<const sockaddr*>(&group),
           sizeof(group));
  }
  state.SetItemsProcessed(state.iterations());
  close(fd);
}

void BM_ServerSend(benchmark::State& state) { ServerSend(state); }
void BM_BareSendto(benchmark::State& state) { BareSendto(state); }

// ---- sending through a bridge ----
// The sender on one test host and a joined receiver on another, so that every send crosses
// two virtual links and a bridge, as on a real network, instead of looping back.

cltest::TestNetwork* bridged = nullptr;

// A member of the group on host 1 that takes everything sent to it until it is destroyed.
class BridgeReceiver {
 public:
  BridgeReceiver() : peer_(*bridged, 1, cltest::MemberOf(kGroup, kPort)) {
    thread_ = std::thread([this] {
      while (peer_.ok() && !stop_) {
        if (peer_.readable(100)) received += peer_.drain();
      }
    });
  }
  ~BridgeReceiver() {
    stop_ = true;
    thread_.join();
  }
  bool ok() const { return peer_.ok(); }
  std::atomic<long> received{0};

 private:
  const cltest::UdpPeer peer_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
};
BridgeReceiver* receiver = nullptr;

template <void (*Send)(benchmark::State&)>
void ThroughBridge(benchmark::State& state) {
  cltest::InHost on(*bridged, 0);
  if (!on.ok() || receiver == nullptr || !receiver->ok()) {
    return state.SkipWithError("no test network");
  }
  const long before = receiver->received;
  Send(state);
  // Give the last records time to cross.
  for (int i = 0; i < 100 && receiver->received == before; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (receiver->received == before) state.SkipWithError("nothing reached the other host");
}

void BM_ServerSendBridge(benchmark::State& state) { ThroughBridge<ServerSend>(state); }
void BM_BareSendtoBridge(benchmark::State& state) { ThroughBridge<BareSendto>(state); }

void BM_ReceiveEmpty(benchmark::State& state) {
  ClientSocket client;
  if (!client.ok()) return state.SkipWithError("no receiver");
  char buffer[16];
  for (auto _ : state) {
    benchmark::DoNotOptimize(client.udp.Receive(buffer, 16));
  }
  if (client.udp.Receive(buffer, 16) != -2) state.SkipWithError("the queue was not empty");
}

void BM_BareSelectEmpty(benchmark::State& state) {
  const int fd = clbench::OpenBareReceiver(0);
  if (fd < 0) return state.SkipWithError("no receiver");
  for (auto _ : state) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(fd, &readable);
    timeval now{0, 0};
    benchmark::DoNotOptimize(select(fd + 1, &readable, nullptr, nullptr, &now));
  }
  close(fd);
}

// With kCheck, as a program must write it: an empty queue and a failure both return -1,
// and only errno tells them apart.
template <bool kCheck>
void BareRecvfromEmpty(benchmark::State& state) {
  const int fd = clbench::OpenBareReceiver(0);
  if (fd < 0) return state.SkipWithError("no receiver");
  char buffer[16];
  for (auto _ : state) {
    sockaddr_in from;
    socklen_t length = sizeof(from);
    const ssize_t got = recvfrom(fd, buffer, sizeof(buffer), MSG_DONTWAIT,
                                 reinterpret_cast<sockaddr*>(&from), &length);
    if (kCheck && got < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      state.SkipWithError("receive failed");
      break;
    }
    benchmark::DoNotOptimize(got);
  }
  close(fd);
}

void BM_BareRecvfromEmpty(benchmark::State& state) { BareRecvfromEmpty<false>(state); }
void BM_BareRecvfromEmptyChecked(benchmark::State& state) { BareRecvfromEmpty<true>(state); }

// Up to 256 records is what the default queue can hold; 4096 needs the deep one.
#define DRAIN(fn) BENCHMARK(fn)->Arg(1)->Arg(64)->Arg(256)->Arg(4096)->UseManualTime()
DRAIN(BM_ClientDrain);
DRAIN(BM_ClientDrainFromServer);
DRAIN(BM_ClientDrainWithStatus);
DRAIN(BM_BareSelectRecvfromDrain);
DRAIN(BM_BareRecvfromDrain);
DRAIN(BM_BareRecvmmsgDrain);
DRAIN(BM_UdpReceiveDrain);
BENCHMARK(BM_ServerSend);
BENCHMARK(BM_BareSendto);
BENCHMARK(BM_ServerSendBridge);
BENCHMARK(BM_BareSendtoBridge);
BENCHMARK(BM_ReceiveEmpty);
BENCHMARK(BM_BareSelectEmpty);
BENCHMARK(BM_BareRecvfromEmpty);
BENCHMARK(BM_BareRecvfromEmptyChecked);

}  // namespace

int main(int argc, char** argv) {
  cltest::RequirePrivateNetwork();
  clbench::AllowLargeReceiveBuffers();
  // As the program does: a console line is one write.
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  cltest::TestNetwork net(2);
  if (!net.ok()) {
    std::fprintf(stderr, "test network: %s\n", net.error().c_str());
    return 1;
  }
  bridged = &net;
  BridgeReceiver drain;
  receiver = &drain;
  using clbench::Target;
  std::vector<clbench::Comparison> table;
  for (const char* n : {"1", "64", "256", "4096"}) {
    const std::string arg = std::string("/") + n;
    // The targets hold at both depths a client sees: its default queue full, and deep.
    const bool big = arg == "/4096" || arg == "/256";
    const std::string drain =
        std::string("client drain, ") + n + " records" +
        (arg == "/256" ? " (default queue full)" : arg == "/4096" ? " (deep queue)" : "");
    table.push_back({"BM_ClientDrain" + arg, "BM_BareRecvfromDrain" + arg,
                     big ? Target::kMinSpeed : Target::kNone, 0.9,
                     drain + ", speed against bare recvfrom"});
    table.push_back({"BM_ClientDrain" + arg, "BM_BareSelectRecvfromDrain" + arg,
                     big ? Target::kMinSpeed : Target::kNone, 1.5,
                     drain + ", speed against select and recvfrom"});
    table.push_back({"BM_ClientDrain" + arg, "BM_BareRecvmmsgDrain" + arg});
    table.push_back({"BM_ClientDrainFromServer" + arg, "BM_ClientDrain" + arg,
                     big ? Target::kMinSpeed : Target::kNone, 0.95,
                     drain + " with --server-address, speed against without it"});
    // One record a frame is the client at 60 Hz, where a report's cost spread over the 60
    // frames of its second weighs most against the drain alone.
    const bool one = arg == "/1";
    table.push_back({"BM_ClientDrainWithStatus" + arg, "BM_ClientDrain" + arg,
                     big || one ? Target::kMinSpeed : Target::kNone, one ? 0.80 : 0.95,
                     drain + " with --status, speed against without it"});
    table.push_back({"BM_UdpReceiveDrain" + arg, "BM_BareRecvfromDrain" + arg});
  }
  table.push_back({"BM_ServerSend", "BM_BareSendto", Target::kMinSpeed, 0.95,
                   "server send on loopback, speed against bare sendto"});
  table.push_back({"BM_ServerSendBridge", "BM_BareSendtoBridge", Target::kMinSpeed, 0.95,
                   "server send across a bridge, speed against bare sendto"});
  table.push_back({"BM_ReceiveEmpty", "BM_BareRecvfromEmpty", Target::kMaxCost, 1.05,
                   "receive on an empty queue, cost against bare recvfrom"});
  table.push_back({"BM_ReceiveEmpty", "BM_BareSelectEmpty"});
  table.push_back({"BM_ReceiveEmpty", "BM_BareRecvfromEmptyChecked"});
  return clbench::RunWithRatios(argc, argv, table);
}
