// Winsock form of the socket layer (Windows). Winsock reports in its own way what BSD
// sockets report otherwise (an overlong datagram is an error, WSAEMSGSIZE; "nothing
// waiting" is WSAEWOULDBLOCK); both become the same fixed results here. The one file of
// the project that includes the Winsock headers.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdio>
#include <cstring>

#include "ipv4_sockaddr.h"

namespace clnet {

namespace {

// Keeps "what: the system's reason" for LastFailure; returns `ok`.
bool Failed(bool ok, const char* what) {
  if (!ok) {
    const int error = WSAGetLastError();
    char reason[120] = "";
    if (FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       static_cast<DWORD>(error), 0, reason, sizeof reason, nullptr) == 0) {
      std::snprintf(reason, sizeof reason, "error %d", error);
    }
    // The system's text ends in a line break.
    for (size_t n = std::strlen(reason); n > 0 && (reason[n - 1] == '\n' || reason[n - 1] == '\r' ||
                                                   reason[n - 1] == '.');
         --n) {
      reason[n - 1] = '\0';
    }
    std::snprintf(g_lastFailure, sizeof g_lastFailure, "%s: %s", what, reason);
    WSASetLastError(error);
  }
  return ok;
}

SOCKET Native(SocketHandle sock) { return static_cast<SOCKET>(static_cast<std::intptr_t>(sock)); }

bool SetIntOption(SocketHandle sock, int level, int name, int value) {
  return setsockopt(Native(sock), level, name, reinterpret_cast<const char*>(&value),
                    sizeof(value)) == 0;
}

bool GetIntOption(SocketHandle sock, int level, int name, int* value) {
  int got = 0;
  int length = sizeof(got);
  if (getsockopt(Native(sock), level, name, reinterpret_cast<char*>(&got), &length) != 0) {
    return false;
  }
  *value = got;
  return true;
}

bool ChangeMembership(SocketHandle sock, int option, Ipv4Address group, Ipv4Address interfaceAddress) {
  ip_mreq request{};
  request.imr_multiaddr = ToInAddr(group);
  request.imr_interface = ToInAddr(interfaceAddress);
  return Failed(setsockopt(Native(sock), IPPROTO_IP, option, reinterpret_cast<const char*>(&request),
                           sizeof(request)) == 0,
                option == IP_ADD_MEMBERSHIP ? "join group" : "leave group");
}

}  // namespace

void StartSocketLibrary() {
  // Version 2.2. The description it fills in is not needed, and a failure shows later as
  // sockets that cannot be opened. There is no matching WSACleanup: the end of the
  // process releases the library.
  WSADATA description;
  WSAStartup(0x0202, &description);
}


SocketHandle OpenUdpSocket() {
  const SOCKET sock = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  Failed(sock != INVALID_SOCKET, "open socket");
  // INVALID_SOCKET has all bits set, as kInvalidSocket has.
  return static_cast<SocketHandle>(static_cast<std::intptr_t>(sock));
}

bool CloseSocket(SocketHandle sock) { return Failed(closesocket(Native(sock)) == 0, "close socket"); }

bool BindSocket(SocketHandle sock, const Endpoint& local) {
  const sockaddr_in address = ToSockaddr(local);
  return Failed(bind(Native(sock), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0,
                "bind port");
}

bool LocalEndpoint(SocketHandle sock, Endpoint* local) {
  sockaddr_in address{};
  int length = sizeof(address);
  if (getsockname(Native(sock), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // Winsock refuses the query on a socket not bound yet, where BSD sockets give 0.0.0.0:0.
    if (WSAGetLastError() != WSAEINVAL) return false;
    *local = Endpoint{};
    return true;
  }
  *local = FromSockaddr(address);
  return true;
}

bool ConnectSocket(SocketHandle sock, const Endpoint& to) {
  const sockaddr_in address = ToSockaddr(to);
  return Failed(connect(Native(sock), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0,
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

// Winsock's IP_ADD_SOURCE_MEMBERSHIP is not used: under Wine, where this build is tested,
// the membership it makes delivers nothing at all, even from the chosen sender, and a
// membership that cannot be checked could leave a client blind. The caller joins for every
// sender instead and ignores the others itself.
bool JoinSourceGroup(SocketHandle, Ipv4Address, Ipv4Address, Ipv4Address) {
  std::snprintf(g_lastFailure, sizeof g_lastFailure, "join group for one sender: not used on Windows");
  return false;
}

bool LeaveSourceGroup(SocketHandle, Ipv4Address, Ipv4Address, Ipv4Address) { return false; }

bool SetMulticastInterface(SocketHandle sock, Ipv4Address address) {
  const in_addr local = ToInAddr(address);
  return Failed(setsockopt(Native(sock), IPPROTO_IP, IP_MULTICAST_IF,
                           reinterpret_cast<const char*>(&local), sizeof(local)) == 0,
                "choose interface");
}

bool AskForLocalErrors(SocketHandle sock) { return sock != kInvalidSocket; }

bool UseSmallestSendBuffer(SocketHandle sock) { return sock != kInvalidSocket; }

bool SetReuseAddress(SocketHandle sock, bool on) {
  // Winsock takes a boolean option as a single byte.
  const char value = on ? 1 : 0;
  return setsockopt(Native(sock), SOL_SOCKET, SO_REUSEADDR, &value, 1) == 0;
}
// Winsock delivers a socket only the groups it joined. Under Wine, whose sockets are
// Linux's, the option is not passed on: there a socket sees the groups of its neighbours.
bool ReceiveOnlyJoinedGroups(SocketHandle sock) { return sock != kInvalidSocket; }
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
bool SetMulticastLoopback(SocketHandle sock, bool on) {
  return SetIntOption(sock, IPPROTO_IP, IP_MULTICAST_LOOP, on ? 1 : 0);
}

int MaxMessageSize(SocketHandle sock) {
  int size = 0;
  if (!GetIntOption(sock, SOL_SOCKET, SO_MAX_MSG_SIZE, &size)) return 0;
  return size;
}

bool SetNonBlocking(SocketHandle sock, bool on) {
  u_long mode = on ? 1 : 0;
  return ioctlsocket(Native(sock), FIONBIO, &mode) == 0;
}

namespace {

Readiness Wait(SocketHandle sock, long seconds, long microseconds, bool forWrite) {
  if (sock == kInvalidSocket) return Readiness::kFailed;
  // A Winsock fd_set is a list of handles, so any handle fits; select ignores its first
  // argument.
  fd_set set;
  FD_ZERO(&set);
  FD_SET(Native(sock), &set);
  timeval limit{seconds, microseconds};
  const int ready =
      select(0, forWrite ? nullptr : &set, forWrite ? &set : nullptr, nullptr, &limit);
  if (ready == 0) return Readiness::kTimedOut;
  return ready > 0 ? Readiness::kReady : Readiness::kFailed;
}

}  // namespace

Readiness WaitReadable(SocketHandle sock, int seconds) { return Wait(sock, seconds, 0, false); }
Readiness WaitWritable(SocketHandle sock, int seconds) { return Wait(sock, seconds, 0, true); }

Readiness WaitReadableMs(SocketHandle sock, int milliseconds) {
  if (milliseconds < 0) return Readiness::kFailed;
  return Wait(sock, milliseconds / 1000, (milliseconds % 1000) * 1000L, false);
}

int SendTo(SocketHandle sock, const void* data, int length, const Endpoint& to, bool dontWait) {
  if (length < 0) return -1;
  // Winsock has no per-call MSG_DONTWAIT: a zero-limit writability test stands in for it.
  if (dontWait && Wait(sock, 0, 0, true) == Readiness::kTimedOut) return kSendQueueFull;
  const sockaddr_in address = ToSockaddr(to);
  const int sent = sendto(Native(sock), static_cast<const char*>(data), length, 0,
                          reinterpret_cast<const sockaddr*>(&address), sizeof(address));
  if (sent != SOCKET_ERROR) return sent;
  if (dontWait && (WSAGetLastError() == WSAEWOULDBLOCK || WSAGetLastError() == WSAENOBUFS)) return kSendQueueFull;
  Failed(false, "send");
  return -1;
}

int ReceiveFrom(SocketHandle sock, void* buffer, int length, Endpoint* from,
                bool dontWait) {
  if (length < 0) return kReceiveFailed;
  // Winsock has no receive flag that keeps a blocking socket from waiting: test first.
  // The socket is read by this thread only, so what is ready stays ready.
  if (dontWait && WaitReadable(sock, 0) == Readiness::kTimedOut) return kNothingWaiting;
  sockaddr_in sender{};
  int fromLength = sizeof(sender);
  const int got = recvfrom(Native(sock), static_cast<char*>(buffer), length, 0,
                           reinterpret_cast<sockaddr*>(&sender), &fromLength);
  if (got != SOCKET_ERROR) {
    if (from) *from = FromSockaddr(sender);
    return got;
  }
  switch (WSAGetLastError()) {
    case WSAEMSGSIZE:  // the buffer holds the datagram's first bytes; the rest is gone
      if (from) *from = FromSockaddr(sender);
      return kDatagramTooLong;
    case WSAEWOULDBLOCK:
      return dontWait ? kNothingWaiting : kReceiveFailed;
    default:
      return kReceiveFailed;
  }
}

}  // namespace clnet
