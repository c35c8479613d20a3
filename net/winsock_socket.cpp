// Winsock form of the socket layer (Windows). Winsock reports in its own way what BSD
// sockets report otherwise (an overlong datagram is an error, WSAEMSGSIZE; "nothing
// waiting" is WSAEWOULDBLOCK); both become the same fixed results here.
#include "socket_platform.h"

#include <cstring>

namespace clnet {

void StartSocketLibrary() {
  // Version 2.2. The description it fills in is not needed, and a failure shows later as
  // sockets that cannot be opened. There is no matching WSACleanup: the end of the
  // process releases the library.
  WSADATA description;
  WSAStartup(0x0202, &description);
}

SocketHandle OpenUdpSocket() { return socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP); }

bool CloseSocket(SocketHandle sock) { return closesocket(sock) == 0; }

bool BindSocket(SocketHandle sock, const sockaddr_in& local) {
  return bind(sock, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) == 0;
}

bool JoinGroup(SocketHandle sock, const ip_mreq& request) {
  return setsockopt(sock, IPPROTO_IP, IP_ADD_MEMBERSHIP,
                    reinterpret_cast<const char*>(&request), sizeof(request)) == 0;
}

bool SetMulticastInterface(SocketHandle sock, in_addr address) {
  return setsockopt(sock, IPPROTO_IP, IP_MULTICAST_IF,
                    reinterpret_cast<const char*>(&address), sizeof(address)) == 0;
}

bool SetIntOption(SocketHandle sock, int level, int name, int value) {
  return setsockopt(sock, level, name, reinterpret_cast<const char*>(&value),
                    sizeof(value)) == 0;
}

bool GetIntOption(SocketHandle sock, int level, int name, int* value) {
  int got = 0;
  int length = sizeof(got);
  if (getsockopt(sock, level, name, reinterpret_cast<char*>(&got), &length) != 0) {
    return false;
  }
  *value = got;
  return true;
}

bool SetReuseAddress(SocketHandle sock, bool on) {
  // Winsock takes a boolean option as a single byte.
  const char value = on ? 1 : 0;
  return setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &value, 1) == 0;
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
  // An IP header holds 0 to 255; not every Winsock refuses more by itself.
  if (ttl < 0 || ttl > 255) return false;
  return SetIntOption(sock, IPPROTO_IP, IP_MULTICAST_TTL, ttl);
}
bool GetMulticastTtl(SocketHandle sock, int* ttl) {
  return GetIntOption(sock, IPPROTO_IP, IP_MULTICAST_TTL, ttl);
}

int MaxMessageSize(SocketHandle sock) {
  int size = 0;
  if (!GetIntOption(sock, SOL_SOCKET, SO_MAX_MSG_SIZE, &size)) return 0;
  return size;
}

bool SetNonBlocking(SocketHandle sock, bool on) {
  u_long mode = on ? 1 : 0;
  return ioctlsocket(sock, FIONBIO, &mode) == 0;
}

namespace {

Readiness Wait(SocketHandle sock, int seconds, bool forWrite) {
  if (sock == kInvalidSocket) return Readiness::kFailed;
  // A Winsock fd_set is a list of handles, so any handle fits; select ignores its first
  // argument.
  fd_set set;
  FD_ZERO(&set);
  FD_SET(sock, &set);
  timeval limit{seconds, 0};
  const int ready =
      select(0, forWrite ? nullptr : &set, forWrite ? &set : nullptr, nullptr, &limit);
  if (ready == 0) return Readiness::kTimedOut;
  return ready > 0 ? Readiness::kReady : Readiness::kFailed;
}

}  // namespace

Readiness WaitReadable(SocketHandle sock, int seconds) { return Wait(sock, seconds, false); }
Readiness WaitWritable(SocketHandle sock, int seconds) { return Wait(sock, seconds, true); }

int SendTo(SocketHandle sock, const void* data, int length, const sockaddr_in& to) {
  if (length < 0) return -1;
  const int sent = sendto(sock, static_cast<const char*>(data), length, 0,
                          reinterpret_cast<const sockaddr*>(&to), sizeof(to));
  return sent == SOCKET_ERROR ? -1 : sent;
}

int ReceiveFrom(SocketHandle sock, void* buffer, int length, sockaddr_in* from,
                bool dontWait) {
  if (length < 0) return kReceiveFailed;
  // Winsock has no receive flag that keeps a blocking socket from waiting: test first.
  // The socket is read by this thread only, so what is ready stays ready.
  if (dontWait && WaitReadable(sock, 0) == Readiness::kTimedOut) return kNothingWaiting;
  int fromLength = sizeof(*from);
  const int got = recvfrom(sock, static_cast<char*>(buffer), length, 0,
                           reinterpret_cast<sockaddr*>(from), &fromLength);
  if (got != SOCKET_ERROR) return got;
  switch (WSAGetLastError()) {
    case WSAEMSGSIZE:  // the buffer holds the datagram's first bytes; the rest is gone
      return kDatagramTooLong;
    case WSAEWOULDBLOCK:
      return dontWait ? kNothingWaiting : kReceiveFailed;
    default:
      return kReceiveFailed;
  }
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

std::uint32_t ParseDottedDecimal(const char* text) {
  return text ? inet_addr(text) : INADDR_NONE;
}

bool ParseIPv4(const char* text, in_addr* out) {
  return text && inet_pton(AF_INET, text, out) == 1;
}

void FormatDottedDecimal(in_addr address, char* out) {
  // At most "255.255.255.255" and its NUL; Winsock's INET_ADDRSTRLEN is larger than the
  // 16 bytes the caller promises.
  if (!inet_ntop(AF_INET, &address, out, 16)) out[0] = '\0';
}

}  // namespace clnet
