// The UDP peer's extras for the Windows pass. Winsock has no time-to-live report with a
// datagram, no forced receive queue and no batch send, so those answer "refused" or go one
// datagram at a time; no test of the Windows pass relies on them.
#include <windows.h>

#include <cstdint>

#include "udp_peer_extras.h"

namespace cltest {
namespace peer {

void KeepFromChildren(clnet::SocketHandle sock) {
  SetHandleInformation(reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(sock)), HANDLE_FLAG_INHERIT, 0);
}

bool ForceReceiveBufferSize(clnet::SocketHandle, int) { return false; }

bool ReportTimeToLive(clnet::SocketHandle) { return false; }

int ReceiveWithTimeToLive(clnet::SocketHandle sock, unsigned char* buffer, int length, clnet::Endpoint* from,
                          int* ttl) {
  *ttl = -1;
  return clnet::ReceiveFrom(sock, buffer, length, from, true);
}

int SendBatch(clnet::SocketHandle sock, const clnet::Endpoint& to, const std::vector<std::vector<unsigned char>>& datagrams) {
  int sent = 0;
  for (const std::vector<unsigned char>& d : datagrams) {
    if (clnet::SendTo(sock, d.data(), static_cast<int>(d.size()), to) != static_cast<int>(d.size())) break;
    ++sent;
  }
  return sent == 0 && !datagrams.empty() ? -1 : sent;
}

}  // namespace peer
}  // namespace cltest
