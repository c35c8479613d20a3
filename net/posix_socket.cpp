// BSD sockets form of the socket layer (Linux and other POSIX systems).
#include "socket_platform.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace clnet {

void StartSocketLibrary() {}

SocketHandle OpenUdpSocket() { return socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP); }

bool CloseSocket(SocketHandle sock) { return close(sock) == 0; }

bool BindSocket(SocketHandle sock, const sockaddr_in& local) {
  return bind(sock, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) == 0;
}

bool JoinGroup(SocketHandle sock, const ip_mreq& request) {
  return setsockopt(sock, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof(request)) == 0;
}

bool SetMulticastInterface(SocketHandle sock, in_addr address) {
  return setsockopt(sock, IPPROTO_IP, IP_MULTICAST_IF, &address, sizeof(address)) == 0;
}

bool SetIntOption(SocketHandle sock, int level, int name, int value) {
  return setsockopt(sock, level, name, &value, sizeof(value)) == 0;
}

bool GetIntOption(SocketHandle sock, int level, int name, int* value) {
  int got = 0;
  socklen_t length = sizeof(got);
  if (getsockopt(sock, level, name, &got, &length) != 0) return false;
  *value = got;
  return true;
}

bool SetReuseAddress(SocketHandle sock, bool on) {
  return SetIntOption(sock, SOL_SOCKET, SO_REUSEADDR, on ? 1 : 0);
}
bool SetBroadcast(SocketHandle sock, bool on) {
  return SetIntOption(sock, SOL_SOCKET, SO_BROADCAST, on ? 1 : 0);
}
bool SetReceiveBufferSize(SocketHandle sock, int size) {
  return SetIntOption(sock, SOL_SOCKET, SO_RCVBUF, size);
}
bool SetSendBufferSize(SocketHandle sock, int size) {
  return SetIntOption(sock, SOL_SOCKET, SO_SNDBUF, size);
}
bool GetReceiveBufferSize(SocketHandle sock, int* size) {
  return GetIntOption(sock, SOL_SOCKET, SO_RCVBUF, size);
}
bool GetSendBufferSize(SocketHandle sock, int* size) {
  return GetIntOption(sock, SOL_SOCKET, SO_SNDBUF, size);
}
bool SetMulticastTtl(SocketHandle sock, int ttl) {
  return SetIntOption(sock, IPPROTO_IP, IP_MULTICAST_TTL, ttl);
}
bool GetMulticastTtl(SocketHandle sock, int* ttl) {
  return GetIntOption(sock, IPPROTO_IP, IP_MULTICAST_TTL, ttl);
}

int MaxMessageSize(SocketHandle sock) {
  // BSD sockets have no option for it; a UDP datagram over IPv4 carries at most
  // 65535 - 20 (IP header) - 8 (UDP header) bytes.
  int type = 0;
  if (!GetIntOption(sock, SOL_SOCKET, SO_TYPE, &type)) return 0;
  return 65507;
}

bool SetNonBlocking(SocketHandle sock, bool on) {
  const int flags = fcntl(sock, F_GETFL);
  if (flags == -1) return false;
  const int wanted = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  return fcntl(sock, F_SETFL, wanted) == 0;
}

namespace {

Readiness Wait(SocketHandle sock, int seconds, bool forWrite) {
  if (sock < 0) return Readiness::kFailed;
  int ready;
  if (sock < FD_SETSIZE) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(sock, &set);
    timeval limit{seconds, 0};
    ready = select(sock + 1, forWrite ? nullptr : &set, forWrite ? &set : nullptr, nullptr, &limit);
  } else {
    // An fd_set cannot hold this descriptor; setting its bit would write past the set.
    // A negative limit fails as select's would.
    if (seconds < 0) return Readiness::kFailed;
    pollfd one{sock, static_cast<short>(forWrite ? POLLOUT : POLLIN), 0};
    const long long ms = static_cast<long long>(seconds) * 1000;
    ready = poll(&one, 1, ms > 0x7fffffff ? 0x7fffffff : static_cast<int>(ms));
  }
  if (ready == 0) return Readiness::kTimedOut;
  return ready > 0 ? Readiness::kReady : Readiness::kFailed;
}

}  // namespace

Readiness WaitReadable(SocketHandle sock, int seconds) { return Wait(sock, seconds, false); }
Readiness WaitWritable(SocketHandle sock, int seconds) { return Wait(sock, seconds, true); }

int SendTo(SocketHandle sock, const void* data, int length, const sockaddr_in& to) {
  if (length < 0) return -1;
  const ssize_t sent = sendto(sock, data, static_cast<size_t>(length), 0,
                              reinterpret_cast<const sockaddr*>(&to), sizeof(to));
  return sent < 0 ? -1 : static_cast<int>(sent);
}

int ReceiveFrom(SocketHandle sock, void* buffer, int length, sockaddr_in* from,
                bool dontWait) {
  if (length < 0) return kReceiveFailed;
  const int wait = dontWait ? MSG_DONTWAIT : 0;
  // BSD sockets cut an overlong datagram down to the buffer without an error. Linux's
  // recvfrom tells it with the MSG_TRUNC receive flag (the result is then the datagram's
  // full length); elsewhere only recvmsg's MSG_TRUNC result flag does, and recvmsg costs
  // the kernel a second copy-in of the message header per call.
#ifdef __linux__
  socklen_t fromLength = sizeof(*from);
  const ssize_t got = recvfrom(sock, buffer, static_cast<size_t>(length), wait | MSG_TRUNC,
                               reinterpret_cast<sockaddr*>(from), &fromLength);
  const bool truncated = got > length;
#else
  iovec part{buffer, static_cast<size_t>(length)};
  msghdr message{};
  message.msg_name = from;
  message.msg_namelen = sizeof(*from);
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  const ssize_t got = recvmsg(sock, &message, wait);
  const bool truncated = (message.msg_flags & MSG_TRUNC) != 0;
#endif
  if (got < 0) {
    if (dontWait && (errno == EAGAIN || errno == EWOULDBLOCK)) return kNothingWaiting;
    return kReceiveFailed;
  }
  if (truncated) return kDatagramTooLong;
  return static_cast<int>(got);
}

bool ResolvesToIPv4(const char* name) {
  if (!name) return false;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &found) != 0) return false;
  freeaddrinfo(found);
  return true;
}

std::uint32_t ParseDottedDecimal(const char* text) { return text ? inet_addr(text) : INADDR_NONE; }

bool ParseIPv4(const char* text, in_addr* out) {
  return text && inet_pton(AF_INET, text, out) == 1;
}

void FormatDottedDecimal(in_addr address, char* out) {
  if (!inet_ntop(AF_INET, &address, out, INET_ADDRSTRLEN)) out[0] = '\0';
}

}  // namespace clnet
