// The few socket calls ofxUDPManager needs, behind one small interface so that the class
// holds no platform #ifdefs and no errno. Each call already speaks in the class's results:
// a bool, a byte count, or -1 for any failure of the platform (EAGAIN included). One file
// implements it per platform: posix_socket.cpp (BSD sockets) or winsock_socket.cpp.
#pragma once

#include <cstdint>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <ws2tcpip.h>  // sockaddr_in, ip_mreq
#else
#include <netinet/in.h>  // sockaddr_in, ip_mreq
#endif

namespace clnet {

#ifdef _WIN32
using SocketHandle = SOCKET;
constexpr SocketHandle kInvalidSocket = INVALID_SOCKET;
#else
using SocketHandle = int;
constexpr SocketHandle kInvalidSocket = -1;
#endif

// Once per process, before the first socket: Winsock's start-up (version 2.2; its result
// is not examined, every socket call fails after a failed start). Nothing to do on BSD
// sockets. The library is never shut down; the end of the process releases it.
void StartSocketLibrary();

// A new AF_INET / SOCK_DGRAM / IPPROTO_UDP socket, or kInvalidSocket.
SocketHandle OpenUdpSocket();
bool CloseSocket(SocketHandle sock);

bool BindSocket(SocketHandle sock, const sockaddr_in& local);
bool JoinGroup(SocketHandle sock, const ip_mreq& request);
// IP_MULTICAST_IF: multicast sent from the socket leaves through the local interface that
// holds `address` (INADDR_ANY: the system picks again). False when no interface holds it.
bool SetMulticastInterface(SocketHandle sock, in_addr address);

// Options that take or give an int. A failed query leaves *value alone.
bool SetIntOption(SocketHandle sock, int level, int name, int value);
bool GetIntOption(SocketHandle sock, int level, int name, int* value);

// SO_REUSEADDR in the form the platform accepts: a single byte under Winsock, an int on
// BSD sockets (which refuse anything shorter).
bool SetReuseAddress(SocketHandle sock, bool on);
bool SetBroadcast(SocketHandle sock, bool on);
bool SetReceiveBufferSize(SocketHandle sock, int size);
bool SetSendBufferSize(SocketHandle sock, int size);
bool GetReceiveBufferSize(SocketHandle sock, int* size);
bool GetSendBufferSize(SocketHandle sock, int* size);
bool SetMulticastTtl(SocketHandle sock, int ttl);
bool GetMulticastTtl(SocketHandle sock, int* ttl);
// The largest datagram the socket can send, or 0 when the socket cannot be queried.
int MaxMessageSize(SocketHandle sock);
bool SetNonBlocking(SocketHandle sock, bool on);

enum class Readiness { kReady, kTimedOut, kFailed };
// Waits up to `seconds` (0: test once) for the socket to be readable or writable. Nothing
// is allocated; the wait state lives on the stack.
Readiness WaitReadable(SocketHandle sock, int seconds);
Readiness WaitWritable(SocketHandle sock, int seconds);

// One datagram out: its length, or -1.
int SendTo(SocketHandle sock, const void* data, int length, const sockaddr_in& to);
// One datagram in, at most `length` bytes of it, straight into `buffer`: its length, or
//   kReceiveFailed     the receive failed; buffer and *from untouched;
//   kNothingWaiting    only with `dontWait`: no datagram; buffer and *from untouched;
//   kDatagramTooLong   the datagram was longer than `length`: its first `length` bytes are
//                      in the buffer and the rest of it is gone.
// *from gets the sender whenever a datagram was taken. Bytes of the buffer after the
// datagram are left as they were.
//
// With `dontWait` the call never blocks, whatever the socket's mode: the same answer as a
// readiness test with a zero limit followed by the receive, in one system call instead of
// two. Without it, a non-blocking socket with nothing waiting gives kReceiveFailed.
constexpr int kReceiveFailed = -1;
constexpr int kNothingWaiting = -2;
constexpr int kDatagramTooLong = -3;
int ReceiveFrom(SocketHandle sock, void* buffer, int length, sockaddr_in* from,
                bool dontWait = false);

// True when `name` resolves to an IPv4 address; a dotted-decimal text resolves to itself.
bool ResolvesToIPv4(const char* name);
// The text read as a dotted-decimal address, network byte order; INADDR_NONE when it is
// none.
std::uint32_t ParseDottedDecimal(const char* text);
// Strict dotted-decimal (four decimal parts, nothing else): true and *out set, or false.
// Unlike ParseDottedDecimal it accepts 255.255.255.255 and refuses shortened forms.
bool ParseIPv4(const char* text, in_addr* out);
// Writes the dotted-decimal text of `address` into `out` (at least 16 bytes).
void FormatDottedDecimal(in_addr address, char* out);

}  // namespace clnet
