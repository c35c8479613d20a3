// The socket paths of colourlink against the bare system calls, in one run and one private
// network namespace (run it through scripts/netns-run.sh):
//   BM_ClientDrain/N       a client's frame step draining N waiting records, against
//   BM_BareSelectRecvfromDrain/N   select with a zero limit, then recvfrom, per record;
//   BM_BareRecvfromDrain/N         one non-blocking recvfrom per record (one call: the limit);
//   BM_BareRecvmmsgDrain/N         batches of recvmmsg (orientation only);
//   BM_UdpReceiveDrain/N   ofxUDPManager::Receive alone, to tell the class from the manager;
//   BM_ServerSend          a server's frame step sending one record, against BM_BareSendto;
//   BM_ReceiveEmpty        Receive with limit 0 on an empty queue, against
//                          BM_BareRecvfromEmpty and BM_BareSelectEmpty.
// The queue is filled outside the timed region; the drains time themselves.
#include <benchmark/benchmark.h>

#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>

#include "net_queue.h"
#include "netns_guard.h"
#include "networkManager.h"
#include "ofxUDPManager.h"
#include "ratio_report.h"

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
  const int fd = clbench::OpenBareReceiver();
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
  const int fd = clbench::OpenBareReceiver();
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
  const int fd = clbench::OpenBareReceiver();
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

// A client socket as the manager sets it up: bound, joined, polling, with a queue large
// enough for the biggest drain.
class ClientSocket {
 public:
  ClientSocket() {
    ok_ = udp.Create() && udp.SetReceiveBufferSize(clbench::kReceiveBuffer) &&
          udp.BindMcast(kGroup, kPort);
    udp.SetTimeoutReceive(0);
  }
  bool ok() const { return ok_; }
  ofxUDPManager udp;

 private:
  bool ok_;
};

void BM_UdpReceiveDrain(benchmark::State& state) {
  ClientSocket client;
  if (!client.ok()) return state.SkipWithError("no receiver");
  ofxUDPManager& udp = client.udp;
  TimeDrains(state, udp.m_sock, [&udp] {
    int got = 0;
    char buffer[16];
    while (udp.Receive(buffer, 16) > 0) ++got;
    benchmark::DoNotOptimize(buffer);
    return got;
  });
}

// A manager opened as a client, without the settings files: role, group and port set as
// loadIdSettings would set them.
void OpenClient(networkManager& manager) {
  clbench::QuietStdout quiet;  // bind() prints
  manager.amServer = false;
  manager.ip = kGroup;
  manager.portNum = kPort;
  manager.udpManager.SetReceiveBufferSize(clbench::kReceiveBuffer);
  manager.bind();
}

void BM_ClientDrain(benchmark::State& state) {
  networkManager manager;
  OpenClient(manager);
  if (!manager.connected) return state.SkipWithError("client did not bind");
  const int count = static_cast<int>(state.range(0));
  clbench::QuietStdout quiet;  // the frame step prints the record it applied
  TimeDrains(state, manager.udpManager.m_sock, [&manager, count] {
    manager.packet.red = -1;
    manager.update();
    // The last record is applied only when all before it were read.
    return manager.packet.red == count - 1 ? count : manager.packet.red + 1;
  });
}

void BM_ServerSend(benchmark::State& state) {
  networkManager manager;
  manager.amServer = true;
  manager.ip = kGroup;
  manager.portNum = kPort;
  {
    clbench::QuietStdout quiet;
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

void BM_BareSendto(benchmark::State& state) {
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
  const int fd = clbench::OpenBareReceiver();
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

void BM_BareRecvfromEmpty(benchmark::State& state) {
  const int fd = clbench::OpenBareReceiver();
  if (fd < 0) return state.SkipWithError("no receiver");
  char buffer[16];
  for (auto _ : state) {
    sockaddr_in from;
    socklen_t length = sizeof(from);
    benchmark::DoNotOptimize(recvfrom(fd, buffer, sizeof(buffer), MSG_DONTWAIT,
                                      reinterpret_cast<sockaddr*>(&from), &length));
  }
  close(fd);
}

#define DRAIN(fn) BENCHMARK(fn)->Arg(1)->Arg(64)->Arg(4096)->UseManualTime()
DRAIN(BM_ClientDrain);
DRAIN(BM_BareSelectRecvfromDrain);
DRAIN(BM_BareRecvfromDrain);
DRAIN(BM_BareRecvmmsgDrain);
DRAIN(BM_UdpReceiveDrain);
BENCHMARK(BM_ServerSend);
BENCHMARK(BM_BareSendto);
BENCHMARK(BM_ReceiveEmpty);
BENCHMARK(BM_BareSelectEmpty);
BENCHMARK(BM_BareRecvfromEmpty);

}  // namespace

int main(int argc, char** argv) {
  cltest::RequirePrivateNetwork();
  clbench::AllowLargeReceiveBuffers();
  using clbench::Target;
  std::vector<clbench::Comparison> table;
  for (const char* n : {"1", "64", "4096"}) {
    const std::string arg = std::string("/") + n;
    const bool big = arg == "/4096";
    table.push_back({"BM_ClientDrain" + arg, "BM_BareRecvfromDrain" + arg,
                     big ? Target::kMinSpeed : Target::kNone, 0.9});
    table.push_back({"BM_ClientDrain" + arg, "BM_BareSelectRecvfromDrain" + arg,
                     big ? Target::kMinSpeed : Target::kNone, 1.5});
    table.push_back({"BM_ClientDrain" + arg, "BM_BareRecvmmsgDrain" + arg});
    table.push_back({"BM_UdpReceiveDrain" + arg, "BM_BareRecvfromDrain" + arg});
  }
  table.push_back({"BM_ServerSend", "BM_BareSendto", Target::kMinSpeed, 0.95});
  table.push_back({"BM_ReceiveEmpty", "BM_BareRecvfromEmpty", Target::kMaxCost, 1.05});
  table.push_back({"BM_ReceiveEmpty", "BM_BareSelectEmpty"});
  return clbench::RunWithRatios(argc, argv, table);
}
