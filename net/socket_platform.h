// The few socket calls colourlink needs, behind one small interface that names no type of
// the platform, so that nothing above it holds platform #ifdefs, errno or system headers.
// Each call already speaks in the caller's results: a bool, a byte count, or -1 for any
// failure of the platform (EAGAIN included). One file implements it per platform, chosen
// by net/CMakeLists.txt: posix_socket.cpp (BSD sockets) or winsock_socket.cpp.
//
// Used by ofxUDPManager, by colourlink-monitor, and by the tests' UDP peers.
#pragma once

#include <cstdint>

namespace clnet {

// A socket of the platform, opaque above this layer. Wide enough for any platform's
// handle; the invalid one is all bits set.
enum class SocketHandle : std::intptr_t {};
constexpr SocketHandle kInvalidSocket = static_cast<SocketHandle>(-1);

// An IPv4 address, its four bytes in network order (octets[0] is the first part of the
// dotted text), so it goes to and from the wire as it is.
struct Ipv4Address {
  std::uint8_t octets[4] = {0, 0, 0, 0};

  static constexpr Ipv4Address FromHostOrder(std::uint32_t value) {
    return Ipv4Address{{static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
                        static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)}};
  }
  constexpr std::uint32_t HostOrder() const {
    return static_cast<std::uint32_t>(octets[0]) << 24 | static_cast<std::uint32_t>(octets[1]) << 16 |
           static_cast<std::uint32_t>(octets[2]) << 8 | static_cast<std::uint32_t>(octets[3]);
  }
  // 224.0.0.0 to 239.255.255.255.
  constexpr bool IsMulticast() const { return (octets[0] & 0xF0) == 0xE0; }

  static constexpr Ipv4Address Any() { return Ipv4Address{}; }
  static constexpr Ipv4Address Loopback() { return FromHostOrder(0x7F000001u); }
  // 255.255.255.255: also what ParseDottedDecimal gives for a text that is no address.
  static constexpr Ipv4Address None() { return FromHostOrder(0xFFFFFFFFu); }
};

constexpr bool operator==(const Ipv4Address& a, const Ipv4Address& b) {
  return a.HostOrder() == b.HostOrder();
}
constexpr bool operator!=(const Ipv4Address& a, const Ipv4Address& b) { return !(a == b); }

// An IPv4 address and a UDP port (host order; 0 lets the system pick when binding). Six
// bytes with nothing between them, so a zeroed one compares equal to Endpoint{}.
struct Endpoint {
  Ipv4Address address;
  std::uint16_t port = 0;
};

constexpr bool operator==(const Endpoint& a, const Endpoint& b) {
  return a.address == b.address && a.port == b.port;
}
constexpr bool operator!=(const Endpoint& a, const Endpoint& b) { return !(a == b); }

// Room for the dotted-decimal text of any address, its terminating zero included.
constexpr int kAddressTextSize = 16;

// Once per process, before the first socket: Winsock's start-up (version 2.2; its result
// is not examined, every socket call fails after a failed start). Nothing to do on BSD
// sockets. The library is never shut down; the end of the process releases it.
void StartSocketLibrary();

// Why the last call of this layer that failed did so, as "what: the system's reason"
// ("join group: No such device", "send: Network is unreachable"); "" before any failure.
// Calls that succeed leave it alone, and so do the answers that are no failure (nothing
// waiting, a full send queue). The text lives until the next failure; one thread uses it.
const char* LastFailure();

// A new IPv4 UDP socket, or kInvalidSocket.
SocketHandle OpenUdpSocket();
bool CloseSocket(SocketHandle sock);

bool BindSocket(SocketHandle sock, const Endpoint& local);
// The address and port the socket is bound to (port 0 while it is not bound). False when
// the socket cannot be queried; *local untouched then.
bool LocalEndpoint(SocketHandle sock, Endpoint* local);
// Fixes the peer of a datagram socket (connect): nothing is sent, and LocalEndpoint then
// gives the address the system would send from toward `to` (for a multicast group, through
// the interface chosen with SetMulticastInterface). False when no route leads there.
bool ConnectSocket(SocketHandle sock, const Endpoint& to);
// This machine's host name, cut to fit `size` bytes with its terminating zero. False, *out
// untouched, when the system gives none (under Winsock: before StartSocketLibrary).
bool HostName(char* out, int size);

// Membership of `group` on the local interface that holds `interfaceAddress`
// (Ipv4Address::Any(): the system picks). False when the system refuses: no group, no such
// interface, already a member (join) or no member (leave).
bool JoinGroup(SocketHandle sock, Ipv4Address group, Ipv4Address interfaceAddress);
bool LeaveGroup(SocketHandle sock, Ipv4Address group, Ipv4Address interfaceAddress);
// The same for datagrams from `source` only (IP_ADD_SOURCE_MEMBERSHIP): the system does not
// deliver the group's datagrams from any other sender to this socket. False when the
// system refuses or has no such membership; a caller can then join for every sender.
bool JoinSourceGroup(SocketHandle sock, Ipv4Address group, Ipv4Address source, Ipv4Address interfaceAddress);
bool LeaveSourceGroup(SocketHandle sock, Ipv4Address group, Ipv4Address source, Ipv4Address interfaceAddress);
// IP_MULTICAST_IF: multicast sent from the socket leaves through the local interface that
// holds `address` (Any(): the system picks again). False when no interface holds it.
bool SetMulticastInterface(SocketHandle sock, Ipv4Address address);

// Local errors for the sender (Linux: IP_RECVERR): a datagram that the interface's queueing
// discipline drops fails its send with ENOBUFS (kSendQueueFull when not waiting) instead of
// vanishing behind a full count. True where the platform has no such option (Winsock).
bool AskForLocalErrors(SocketHandle sock);
// The smallest send buffer the system allows (Linux: SO_SNDBUF 1, raised to its least, 4608
// bytes, which holds 6 records of 16 bytes), so that few datagrams wait behind a slow link.
// Nothing under Winsock, whose buffer sizes mean something else (0: no buffering).
bool UseSmallestSendBuffer(SocketHandle sock);

// SO_REUSEADDR in the form the platform accepts: a single byte under Winsock, an int on
// BSD sockets (which refuse anything shorter).
bool SetReuseAddress(SocketHandle sock, bool on);
// Multicast reaches the socket only for the groups it joined itself. Linux otherwise hands
// a socket bound to a port every group's datagrams to that port as soon as any socket of
// the machine has joined the group (IP_MULTICAST_ALL, on by default), so two rooms on one
// machine would see each other's records. True where the platform delivers only joined
// groups anyway (Winsock) or has no such option.
bool ReceiveOnlyJoinedGroups(SocketHandle sock);
bool SetBroadcast(SocketHandle sock, bool on);
bool SetReceiveBufferSize(SocketHandle sock, int size);
bool SetSendBufferSize(SocketHandle sock, int size);
// A failed query leaves *size or *ttl alone.
bool GetReceiveBufferSize(SocketHandle sock, int* size);
bool GetSendBufferSize(SocketHandle sock, int* size);
bool SetMulticastTtl(SocketHandle sock, int ttl);
bool GetMulticastTtl(SocketHandle sock, int* ttl);
// Whether the socket's own host gets a copy of the multicast it sends.
bool SetMulticastLoopback(SocketHandle sock, bool on);
// The largest datagram the socket can send, or 0 when the socket cannot be queried.
int MaxMessageSize(SocketHandle sock);
bool SetNonBlocking(SocketHandle sock, bool on);

enum class Readiness { kReady, kTimedOut, kFailed };
// Waits up to `seconds` (0: test once) for the socket to be readable or writable. Nothing
// is allocated; the wait state lives on the stack.
Readiness WaitReadable(SocketHandle sock, int seconds);
Readiness WaitWritable(SocketHandle sock, int seconds);
// As WaitReadable, to the millisecond (0: test once). A negative limit, or a signal that
// interrupts the wait, gives kFailed.
Readiness WaitReadableMs(SocketHandle sock, int milliseconds);

// One datagram out: its length, or -1. With `dontWait` the call never blocks, whatever
// the socket's mode: when the socket cannot take the datagram at once it is not sent and
// the answer is kSendQueueFull.
constexpr int kSendQueueFull = -2;
int SendTo(SocketHandle sock, const void* data, int length, const Endpoint& to,
           bool dontWait = false);
// One datagram in, at most `length` bytes of it, straight into `buffer`: its length, or
//   kReceiveFailed     the receive failed; buffer and *from untouched;
//   kNothingWaiting    only with `dontWait`: no datagram; buffer and *from untouched;
//   kDatagramTooLong   the datagram was longer than `length`: its first `length` bytes are
//                      in the buffer and the rest of it is gone.
// *from (may be null) gets the sender whenever a datagram was taken. Bytes of the buffer
// after the datagram are left as they were.
//
// With `dontWait` the call never blocks, whatever the socket's mode: the same answer as a
// readiness test with a zero limit followed by the receive, in one system call instead of
// two. Without it, a non-blocking socket with nothing waiting gives kReceiveFailed.
constexpr int kReceiveFailed = -1;
constexpr int kNothingWaiting = -2;
constexpr int kDatagramTooLong = -3;
int ReceiveFrom(SocketHandle sock, void* buffer, int length, Endpoint* from,
                bool dontWait = false);

// True when `name` resolves to an IPv4 address; a dotted-decimal text resolves to itself.
bool ResolvesToIPv4(const char* name);
// The text read in the classic grammar of inet_aton, with nothing after it: one to four
// parts joined by dots, each decimal, octal after a leading 0 or hexadecimal after 0x; every
// part but the last is one byte and the last fills the rest ("239.1" is 239.0.0.1,
// "239.255.076.067" is 239.255.62.55, "4009754625" and "0xEF.0.0.1" are 239.0.0.1). The same
// on every platform, with no call of the platform. False, *out untouched, for anything else
// ("239.0.0.1 junk", a host name, "").
// *plain (may be null) says whether the text was the plain form ParseIPv4 takes, so that a
// reader can tell a person how another form was read.
bool ParseIPv4Classic(const char* text, Ipv4Address* out, bool* plain = nullptr);
// ParseIPv4Classic's address, or Ipv4Address::None() when the text is none.
Ipv4Address ParseDottedDecimal(const char* text);
// Strict dotted-decimal (four decimal parts from 0 to 255 without leading zeros, nothing
// else): true and *out set, or false. The texts of ParseIPv4Classic that are plain, read by
// the same reader: it refuses shortened, octal and hexadecimal forms.
bool ParseIPv4(const char* text, Ipv4Address* out);
// 224.0.0.0 to 224.0.0.255: the local network's own control traffic (224.0.0.1 reaches
// every host), no group for an application.
bool InLocalControlBlock(Ipv4Address address);
// Writes the dotted-decimal text of `address` into `out` (kAddressTextSize bytes).
void FormatDottedDecimal(Ipv4Address address, char* out);

}  // namespace clnet
