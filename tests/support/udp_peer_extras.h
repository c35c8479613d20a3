// What the UDP peer does beyond the socket platform layer: close-on-exec, a receive queue
// past the system's limit, each datagram's time-to-live, and many datagrams in one call.
// Each platform implements it in one file (udp_peer_extras_posix.cpp, udp_peer_extras_windows.cpp).
#pragma once

#include <string>
#include <vector>

#include "socket_platform.h"

namespace cltest {
namespace peer {

// A program started later must not inherit the socket (it would keep a port taken).
void KeepFromChildren(clnet::SocketHandle sock);
// As root the size may pass the system's limit for receive queues; false when refused.
bool ForceReceiveBufferSize(clnet::SocketHandle sock, int size);
// Asks for each datagram's time-to-live with the datagram.
bool ReportTimeToLive(clnet::SocketHandle sock);
// One datagram without waiting, as clnet::ReceiveFrom, with its time-to-live in *ttl (-1
// when none came with it).
int ReceiveWithTimeToLive(clnet::SocketHandle sock, unsigned char* buffer, int length, clnet::Endpoint* from,
                          int* ttl);
// Up to 64 datagrams in one system call; how many went, or -1.
int SendBatch(clnet::SocketHandle sock, const clnet::Endpoint& to, const std::vector<std::vector<unsigned char>>& datagrams);

}  // namespace peer
}  // namespace cltest
