// A plain UDP socket on the test's side of a link: a sender of crafted datagrams, a member of
// the group that sees what was sent, or a socket that holds a port. Built on the socket
// platform layer; sockets are close-on-exec, so a program started later never inherits one.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "socket_platform.h"

namespace cltest {

class TestNetwork;

using Bytes = std::vector<unsigned char>;

struct UdpPeerOptions {
  std::string local;       // address to bind; empty: any
  int port = 0;            // port to bind; 0: one the system picks
  bool reuse = true;       // SO_REUSEADDR before the bind
  std::string group;       // group joined after the bind; empty: none
  int ttl = -1;            // multicast time-to-live; -1: the system's (1)
  bool loop = true;        // multicast sent also reaches members on this host
  int receiveBuffer = 0;   // bytes; 0: the system's. Past rmem_max where root may
  int sendBuffer = 0;      // bytes; 0: the system's
  bool readTtl = false;    // receive() reports each datagram's time-to-live
};

// A sender bound to `local` before it sends, so that its datagrams carry that source.
// Loopback holds no address of the scope a group needs: an unbound sender's datagrams to
// the group would come from 0.0.0.0.
UdpPeerOptions SenderOn(const std::string& local = "127.0.0.1");
// A member of `group` on `port`, with address reuse, beside the program's own socket.
UdpPeerOptions MemberOf(const std::string& group, int port);
// A socket bound to `port` on every address, with or without address reuse.
UdpPeerOptions HolderOf(int port, bool reuse);

class UdpPeer {
 public:
  // Opens the socket in the calling thread's network namespace.
  explicit UdpPeer(const UdpPeerOptions& options);
  // Opens it on a host of `net`: the socket belongs to that host for its whole life.
  UdpPeer(const TestNetwork& net, int host, const UdpPeerOptions& options);
  ~UdpPeer();
  UdpPeer(UdpPeer&& other) noexcept;
  UdpPeer& operator=(UdpPeer&& other) noexcept;
  UdpPeer(const UdpPeer&) = delete;
  UdpPeer& operator=(const UdpPeer&) = delete;

  // False when a step of the set-up failed; error() names it.
  bool ok() const { return sock_ != clnet::kInvalidSocket && error_.empty(); }
  const std::string& error() const { return error_; }
  void close();

  // One datagram to `to`:`port`; true when the whole of it was handed to the system.
  bool send(const std::string& to, int port, const unsigned char* data, size_t size) const;
  bool send(const std::string& to, int port, const Bytes& bytes) const {
    return send(to, port, bytes.data(), bytes.size());
  }
  template <size_t N>
  bool send(const std::string& to, int port, const std::array<unsigned char, N>& bytes) const {
    return send(to, port, bytes.data(), N);
  }
  // Several datagrams in one system call; how many went, or -1.
  int sendBatch(const std::string& to, int port, const std::vector<Bytes>& datagrams) const;

  // True once a datagram is waiting, within waitMs; it is not taken.
  bool readable(int waitMs) const;
  // The next datagram, waiting up to waitMs for it. False when none came (*out is then
  // empty); *from gets its source address and *ttl its time-to-live (readTtl only).
  bool receive(Bytes* out, int waitMs, std::string* from = nullptr, int* ttl = nullptr) const;
  // The next datagram within waitMs; empty when none came (receive() tells an empty
  // datagram from none).
  Bytes next(int waitMs = 5000) const {
    Bytes bytes;
    receive(&bytes, waitMs);
    return bytes;
  }
  // Takes `count` datagrams, each within waitMs; false when one did not come.
  bool take(int count, int waitMs = 5000) const;
  // Takes every datagram that is waiting now; how many.
  int drain() const;

 private:
  void open(const UdpPeerOptions& options);

  clnet::SocketHandle sock_ = clnet::kInvalidSocket;
  std::string error_;
};

// A namespace-wide UDP counter of /proc/net/snmp ("OutDatagrams", "RcvbufErrors", ...) in
// the namespace of `pid` (0: the caller's), or -1.
long long UdpCounter(const std::string& name, int pid = 0);
// The namespace-wide count of UDP datagrams sent, or -1.
long long UdpDatagramsSent();

}  // namespace cltest
