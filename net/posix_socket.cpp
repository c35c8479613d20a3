// BSD sockets form of the socket layer (Linux and other POSIX systems): the one file of
// the project that includes the system's socket headers.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "ipv4_sockaddr.h"

namespace clnet {

namespace {

// A descriptor out of range of int gives -1, which every call refuses as EBADF.
int Fd(SocketHandle sock) {
  const auto value = static_cast<std::intptr_t>(sock);
  return value < 0 || value > INT_MAX ? -1 : static_cast<int>(value);
}

// Keeps "what: the system's reason" for LastFailure; returns `ok`.
bool Failed(bool ok, const char* what) {
  if (!ok) {
    const int error = errno;
    std::snprintf(g_lastFailure, sizeof g_lastFailure, "%s: %s", what, std::strerror(error));
    errno = error;
  }
  return ok;
}

bool SetIntOption(SocketHandle sock, int level, int name, int value) {
  return setsockopt(Fd(sock), level, name, &value, sizeof(value)) == 0;
}

bool GetIntOption(SocketHandle sock, int level, int name, int* value) {
  int got = 0;
  socklen_t length = sizeof(got);
  if (getsockopt(Fd(sock), level, name, &got, &length) != 0) return false;
  *value = got;
  return true;
}

bool ChangeMembership(SocketHandle sock, int option, Ipv4Address group, Ipv4Address interfaceAddress) {
  ip_mreq request{};
  request.imr_multiaddr = ToInAddr(group);
  request.imr_interface = ToInAddr(interfaceAddress);
  return Failed(setsockopt(Fd(sock), IPPROTO_IP, option, &request, sizeof(request)) == 0,
                option == IP_ADD_MEMBERSHIP ? "join group" : "leave group");
}

bool ChangeSourceMembership(SocketHandle sock, int option, Ipv4Address group, Ipv4Address source,
                            Ipv4Address interfaceAddress) {
  ip_mreq_source request{};
  request.imr_multiaddr = ToInAddr(group);
  request.imr_sourceaddr = ToInAddr(source);
  request.imr_interface = ToInAddr(interfaceAddress);
  return Failed(setsockopt(Fd(sock), IPPROTO_IP, option, &request, sizeof(request)) == 0,
                option == IP_ADD_SOURCE_MEMBERSHIP ? "join group for one sender" : "leave group for one sender");
}

}  // namespace

void StartSocketLibrary() {}


SocketHandle OpenUdpSocket() {
  const int sock = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  Failed(sock >= 0, "open socket");
  return static_cast<SocketHandle>(sock);
}

bool CloseSocket(SocketHandle sock) { return Failed(close(Fd(sock)) == 0, "close socket"); }

bool BindSocket(SocketHandle sock, const Endpoint& local) {
  const sockaddr_in address = ToSockaddr(local);
  return Failed(bind(Fd(sock), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0,
                "bind port");
}

bool LocalEndpoint(SocketHandle sock, Endpoint* local) {
  sockaddr_in address{};
  socklen_t length = sizeof(address);
  if (getsockname(Fd(sock), reinterpret_cast<sockaddr*>(&address), &length) != 0) return false;
  *local = FromSockaddr(address);
  return true;
}

bool ConnectSocket(SocketHandle sock, const Endpoint& to) {
  const sockaddr_in address = ToSockaddr(to);
  return Failed(connect(Fd(sock), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0,
                "connect");
}

bool HostName(char* out, int size) {
  char name[256] = "";
  if (size <= 0 || !Failed(gethostname(name, sizeof name - 1) == 0, "host name")) return false;
  std::snprintf(out, static_cast<size_t>(size), "%s", name);
  return true;
}

bool JoinGroup(SocketHandle sock, Ipv4Address group, Ipv4Address interfaceAddress) {
  return ChangeMembership(sock, IP_ADD_MEMBERSHIP, group, interfaceAddress);
}

bool LeaveGroup(SocketHandle sock, Ipv4Address group, Ipv4Address interfaceAddress) {
  return ChangeMembership(sock, IP_DROP_MEMBERSHIP, group, interfaceAddress);
}

bool JoinSourceGroup(SocketHandle sock, Ipv4Address group, Ipv4Address source, Ipv4Address interfaceAddress) {
  return ChangeSourceMembership(sock, IP_ADD_SOURCE_MEMBERSHIP, group, source, interfaceAddress);
}

bool LeaveSourceGroup(SocketHandle sock, Ipv4Address group, Ipv4Address source, Ipv4Address interfaceAddress) {
  return ChangeSourceMembership(sock, IP_DROP_SOURCE_MEMBERSHIP, group, source, interfaceAddress);
}

bool SetMulticastInterface(SocketHandle sock, Ipv4Address address) {
  const in_addr local = ToInAddr(address);
  return Failed(setsockopt(Fd(sock), IPPROTO_IP, IP_MULTICAST_IF, &local, sizeof(local)) == 0,
                "choose interface");
}

// Options of IPPROTO_IP that only some systems have; kMissing where this one lacks it.
constexpr int kMissing = -1;
#ifdef IP_RECVERR
constexpr int kLocalErrors = IP_RECVERR;
#else
constexpr int kLocalErrors = kMissing;
#endif
#ifdef IP_MULTICAST_ALL
constexpr int kAllGroups = IP_MULTICAST_ALL;
#else
constexpr int kAllGroups = kMissing;
#endif

// Nothing to do where the option is missing: true for any socket.
bool SetIpOptionWhereThere(SocketHandle sock, int name, int value, const char* what) {
  if (name == kMissing) return Fd(sock) >= 0;
  return Failed(SetIntOption(sock, IPPROTO_IP, name, value), what);
}

bool AskForLocalErrors(SocketHandle sock) {
  return SetIpOptionWhereThere(sock, kLocalErrors, 1, "ask for local errors");
}

bool UseSmallestSendBuffer(SocketHandle sock) {
  // The system raises a size below its least to that least.
  return Failed(SetIntOption(sock, SOL_SOCKET, SO_SNDBUF, 1), "shorten send buffer");
}

bool SetReuseAddress(SocketHandle sock, bool on) {
  return SetIntOption(sock, SOL_SOCKET, SO_REUSEADDR, on ? 1 : 0);
}
bool ReceiveOnlyJoinedGroups(SocketHandle sock) {
  return SetIpOptionWhereThere(sock, kAllGroups, 0, "receive joined groups only");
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
bool SetMulticastLoopback(SocketHandle sock, bool on) {
  return SetIntOption(sock, IPPROTO_IP, IP_MULTICAST_LOOP, on ? 1 : 0);
}

int MaxMessageSize(SocketHandle sock) {
  // BSD sockets have no option for it; a UDP datagram over IPv4 carries at most
  // 65535 - 20 (IP header) - 8 (UDP header) bytes.
  int type = 0;
  if (!GetIntOption(sock, SOL_SOCKET, SO_TYPE, &type)) return 0;
  return 65507;
}

bool SetNonBlocking(SocketHandle sock, bool on) {
  const int flags = fcntl(Fd(sock), F_GETFL);
  if (flags == -1) return false;
  const int wanted = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  return fcntl(Fd(sock), F_SETFL, wanted) == 0;
}

namespace {

Readiness Wait(SocketHandle handle, int seconds, bool forWrite) {
  const int sock = Fd(handle);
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

Readiness WaitReadableMs(SocketHandle sock, int milliseconds) {
  if (Fd(sock) < 0 || milliseconds < 0) return Readiness::kFailed;
  pollfd one{Fd(sock), POLLIN, 0};
  const int ready = poll(&one, 1, milliseconds);
  if (ready == 0) return Readiness::kTimedOut;
  return ready > 0 && (one.revents & POLLNVAL) == 0 ? Readiness::kReady : Readiness::kFailed;
}

int SendTo(SocketHandle sock, const void* data, int length, const Endpoint& to, bool dontWait) {
  if (length < 0) return -1;
  const sockaddr_in address = ToSockaddr(to);
  const ssize_t sent = sendto(Fd(sock), data, static_cast<size_t>(length), dontWait ? MSG_DONTWAIT : 0,
                              reinterpret_cast<const sockaddr*>(&address), sizeof(address));
  if (sent >= 0) return static_cast<int>(sent);
  // ENOBUFS: an interface queue that is full, on the systems that say so.
  if (dontWait && (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS)) return kSendQueueFull;
  Failed(false, "send");
  return -1;
}

int ReceiveFrom(SocketHandle handle, void* buffer, int length, Endpoint* from,
                bool dontWait) {
  if (length < 0) return kReceiveFailed;
  const int sock = Fd(handle);
  // Not cleared: it is read only after a datagram was taken, and then the system wrote it.
  sockaddr_in sender;
  const int wait = dontWait ? MSG_DONTWAIT : 0;
  // BSD sockets cut an overlong datagram down to the buffer without an error. Linux's
  // recvfrom tells it with the MSG_TRUNC receive flag (the result is then the datagram's
  // full length); elsewhere only recvmsg's MSG_TRUNC result flag does, and recvmsg costs
  // the kernel a second copy-in of the message header per call.
#ifdef __linux__
  socklen_t fromLength = sizeof(sender);
  const ssize_t got = recvfrom(sock, buffer, static_cast<size_t>(length), wait | MSG_TRUNC,
                               reinterpret_cast<sockaddr*>(&sender), &fromLength);
  const bool truncated = got > length;
#else
  iovec part{buffer, static_cast<size_t>(length)};
  msghdr message{};
  message.msg_name = &sender;
  message.msg_namelen = sizeof(sender);
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  const ssize_t got = recvmsg(sock, &message, wait);
  const bool truncated = (message.msg_flags & MSG_TRUNC) != 0;
#endif
  if (got < 0) {
    if (dontWait && (errno == EAGAIN || errno == EWOULDBLOCK)) return kNothingWaiting;
    Failed(false, "receive");
    return kReceiveFailed;
  }
  if (from) *from = FromSockaddr(sender);
  if (truncated) return kDatagramTooLong;
  return static_cast<int>(got);
}

}  // namespace clnet
