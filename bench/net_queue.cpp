/*
 * Opens UDP multicast sockets and loads a receiver's queue with a known number of records. Senders
 * and receivers start from the same port-bound socket; a receiver then joins the group. The filler
 * sends through its own peer and reads the kernel's memory charge on the receiving socket to tell
 * when all records have arrived. It needs an empty queue at the start and nobody reading the
 * receiver meanwhile.
 */
#include "net_queue.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <linux/sock_diag.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>

#include "networkPacket.h"

namespace clbench {

char kGroup[] = "239.12.34.57";

void AllowLargeReceiveBuffers() {
  const char* path = "/proc/sys/net/core/rmem_max";
  long current = 0;
  {
    std::ifstream in(path);
    // An unreadable file or a limit that is already high enough leaves the system setting alone.
    // The inner block closes the file before it is opened again for writing.
    if (!(in >> current) || current >= kReceiveBuffer) return;
  }
  std::ofstream out(path);
  out << kReceiveBuffer << "\n";
}

sockaddr_in GroupAddress() {
  sockaddr_in group{};
  group.sin_family = AF_INET;
  group.sin_port = htons(kPort);
  group.sin_addr.s_addr = inet_addr(kGroup);
  return group;
}

namespace {

int BoundToPort() {
  const int fd = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (fd < 0) return -1;
  const int on = 1;
  // Must come before bind: a sender and a receiver can hold kPort at the same time, and the second
  // bind would fail without it.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_port = htons(kPort);
  if (bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof(any)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

int ReceiveBufferFor(int records) { return records > kDefaultQueueRecords ? kReceiveBuffer : 0; }

int OpenBareReceiver(int receiveBuffer) {
  const int fd = BoundToPort();
  if (fd < 0) return -1;
  if (receiveBuffer > 0) {
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer));
  }
  ip_mreq join{};
  join.imr_multiaddr.s_addr = inet_addr(kGroup);
  join.imr_interface.s_addr = htonl(INADDR_ANY);
  if (setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof(join)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

int OpenBareSender() {
  const int fd = BoundToPort();
  if (fd < 0) return -1;
  const int ttl = 1;
  setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof(ttl));
  return fd;
}

long QueuedBytes(int fd) {
  std::uint32_t info[SK_MEMINFO_VARS] = {};
  socklen_t length = sizeof(info);
  // -1 is neither zero nor a positive charge, so a failed read also fails the checks in fill.
  if (getsockopt(fd, SOL_SOCKET, SO_MEMINFO, info, &length) != 0) return -1;
  return info[SK_MEMINFO_RMEM_ALLOC];
}

namespace {

cltest::UdpPeerOptions FillerOptions() {
  cltest::UdpPeerOptions options = cltest::SenderOn("127.0.0.1");
  options.sendBuffer = kReceiveBuffer;
  return options;
}

}  // namespace

QueueFiller::QueueFiller() : sender_(FillerOptions()) {}

bool QueueFiller::fill(int receiver, int count, std::string* why) {
  auto sendOne = [&](int number) {
    return sender_.send(kGroup, kPort, clrecord::EncodeRecord({number, 0, 0, 0}));
  };
  if (QueuedBytes(receiver) != 0) {
    *why = "the queue was not empty before the fill";
    return false;
  }
  if (perRecord_ == 0) {
    // The system charges a queued datagram with its whole buffer, not its payload.
    if (!sendOne(0)) {
      *why = "sendto failed";
      return false;
    }
    pollfd one{receiver, POLLIN, 0};
    if (poll(&one, 1, 2000) != 1) {
      *why = "a record sent to the group did not arrive";
      return false;
    }
    // Read before recv, while the probe is still queued. Taking it out must bring the charge back
    // to 0, or the count that follows would start off wrong.
    perRecord_ = QueuedBytes(receiver);
    char sink[16];
    recv(receiver, sink, sizeof(sink), 0);
    if (perRecord_ <= 0 || QueuedBytes(receiver) != 0) {
      *why = "cannot read the receiver's queue size";
      return false;
    }
  }
  for (int i = 0; i < count; ++i) {
    if (!sendOne(i)) {
      *why = "sendto failed";
      return false;
    }
  }
  // Loopback usually delivers within sendto, but a loaded machine may finish later.
  const long wanted = perRecord_ * count;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  long queued = QueuedBytes(receiver);
  while (queued < wanted && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
    queued = QueuedBytes(receiver);
  }
  // Testing for inequality also rejects a surplus, such as a stray datagram sent to the group. At
  // 832 bytes a record, 256 records must read 212992.
  if (queued != wanted) {
    char text[128];
    std::snprintf(text, sizeof(text), "queue holds %ld bytes, %d records need %ld", queued,
                  count, wanted);
    *why = text;
    return false;
  }
  return true;
}

}  // namespace clbench
