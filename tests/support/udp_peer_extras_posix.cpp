/*
 * Linux socket calls behind the UDP peer's extras; nothing is kept between calls except what the
 * kernel holds for the socket. The time-to-live takes two steps in order: the option set first
 * makes the kernel attach a control message to datagrams, and the receive call then picks the
 * value out of it. Batch sending builds one message header per datagram, with all headers pointing
 * at the same destination address.
 */
#include "udp_peer_extras.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

namespace cltest {
namespace peer {
namespace {

int Fd(clnet::SocketHandle sock) { return static_cast<int>(sock); }

sockaddr_in ToSockaddr(const clnet::Endpoint& endpoint) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(endpoint.port);
  std::memcpy(&address.sin_addr, endpoint.address.octets, 4);
  return address;
}

}  // namespace

void KeepFromChildren(clnet::SocketHandle sock) { fcntl(Fd(sock), F_SETFD, FD_CLOEXEC); }

bool ForceReceiveBufferSize(clnet::SocketHandle sock, int size) {
  return setsockopt(Fd(sock), SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) == 0;
}

bool ReportTimeToLive(clnet::SocketHandle sock) {
  const int on = 1;
  return setsockopt(Fd(sock), IPPROTO_IP, IP_RECVTTL, &on, sizeof on) == 0;
}

int ReceiveWithTimeToLive(clnet::SocketHandle sock, unsigned char* buffer, int length, clnet::Endpoint* from,
                          int* ttl) {
  char control[64];
  iovec part{buffer, static_cast<size_t>(length)};
  sockaddr_in source{};
  msghdr message{};
  message.msg_name = &source;
  message.msg_namelen = sizeof source;
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  const ssize_t n = recvmsg(Fd(sock), &message, MSG_DONTWAIT);
  // An empty queue ends here too, as MSG_DONTWAIT makes recvmsg fail instead of block; *ttl and
  // *from are then left untouched.
  if (n < 0) return clnet::kReceiveFailed;
  *ttl = -1;
  for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
    // Requested as IP_RECVTTL, the value arrives under the type IP_TTL, as an int.
    if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TTL) std::memcpy(ttl, CMSG_DATA(c), sizeof *ttl);
  }
  if (from != nullptr) {
    std::memcpy(from->address.octets, &source.sin_addr, 4);
    from->port = ntohs(source.sin_port);
  }
  return static_cast<int>(n);
}

int SendBatch(clnet::SocketHandle sock, const clnet::Endpoint& to, const std::vector<std::vector<unsigned char>>& datagrams) {
  sockaddr_in address = ToSockaddr(to);
  constexpr size_t kMost = 64;
  iovec parts[kMost];
  mmsghdr messages[kMost];
  // With 100 datagrams only the first 64 are offered, so the caller has to send the rest.
  const size_t n = datagrams.size() < kMost ? datagrams.size() : kMost;
  std::memset(messages, 0, sizeof messages);
  for (size_t i = 0; i < n; ++i) {
    parts[i] = {const_cast<unsigned char*>(datagrams[i].data()), datagrams[i].size()};
    messages[i].msg_hdr.msg_name = &address;
    messages[i].msg_hdr.msg_namelen = sizeof address;
    messages[i].msg_hdr.msg_iov = &parts[i];
    messages[i].msg_hdr.msg_iovlen = 1;
  }
  // The count can be below n when a later datagram fails; -1 means that not even the first went.
  return sendmmsg(Fd(sock), messages, static_cast<unsigned>(n), 0);
}

}  // namespace peer
}  // namespace cltest
