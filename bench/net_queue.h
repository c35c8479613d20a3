// What the socket benchmarks share: a group and port of their own, a plain receiving
// socket as a careful C program sets it up, and a sender that fills a receiver's queue
// with numbered 16-byte records outside the timed region and waits until the system has
// queued every one of them.
#pragma once

#include <netinet/in.h>

#include <string>

#include "udp_peer.h"

namespace clbench {

extern char kGroup[];
constexpr unsigned short kPort = 12011;
// Room in the receive queue for the largest drain measured (4096 records of 16 bytes;
// each costs the system well over its payload).
constexpr int kReceiveBuffer = 8 << 20;

// Lets sockets of this namespace ask for kReceiveBuffer: raises net.core.rmem_max where the
// kernel keeps it per network namespace (the file exists in a private namespace only
// then). Call only after the namespace has been checked.
void AllowLargeReceiveBuffers();

// Queue depths a client really sees: with the system's default receive buffer a queue
// holds at most this many 16-byte records (each is charged 832 bytes); deeper drains need
// kReceiveBuffer.
constexpr int kDefaultQueueRecords = 256;
// The receive buffer a drain of `records` needs: 0 (the system's default) up to
// kDefaultQueueRecords, kReceiveBuffer beyond.
int ReceiveBufferFor(int records);

// A socket bound to kPort with address reuse, joined to kGroup, with a receive buffer of
// `receiveBuffer` bytes (0: the system's default): what the client's socket is, without
// the class. -1 on failure.
int OpenBareReceiver(int receiveBuffer = kReceiveBuffer);
// A socket bound to kPort with address reuse and a time-to-live of 1: what the server's
// socket is. -1 on failure.
int OpenBareSender();
sockaddr_in GroupAddress();

// Bytes the system charges a receiver's queue (SO_MEMINFO).
long QueuedBytes(int fd);

class QueueFiller {
 public:
  QueueFiller();
  QueueFiller(const QueueFiller&) = delete;
  QueueFiller& operator=(const QueueFiller&) = delete;

  // Sends `count` records numbered 0..count-1 in `red` to the group and waits (up to 2 s)
  // until the empty queue of `receiver` holds them all. False, with *why, otherwise.
  bool fill(int receiver, int count, std::string* why);

 private:
  cltest::UdpPeer sender_;
  long perRecord_ = 0;  // what one queued record costs the receiver, learned on first use
};

}  // namespace clbench
