/*
 * Wraps one UDP socket so that a test can send, receive and count datagrams in single calls. The
 * presets fill an options struct, and open() applies it in order: socket options, bind, then group
 * join. The first failed step is kept in error_, after which the sends refuse, while readable()
 * and receive() look only at the handle. The peer owns its socket, so a move leaves the source
 * without one, and close() may be repeated. UdpCounter needs no socket and reads the kernel's
 * counters from /proc.
 */
#include "udp_peer.h"

#include <fstream>
#include <sstream>
#include <utility>

#include "udp_peer_extras.h"
#ifndef _WIN32
#include "testnet.h"
#endif

namespace cltest {
namespace {

// Empty text stands for the any address and succeeds; false means that the text did not parse.
bool EndpointOf(const std::string& text, int port, clnet::Endpoint* out) {
  out->address = clnet::Ipv4Address::Any();
  out->port = static_cast<uint16_t>(port);
  return text.empty() || clnet::ParseIPv4(text.c_str(), &out->address);
}

}  // namespace

UdpPeerOptions SenderOn(const std::string& local) {
  UdpPeerOptions options;
  options.local = local;
  return options;
}

UdpPeerOptions MemberOf(const std::string& group, int port) {
  UdpPeerOptions options;
  options.port = port;
  options.group = group;
  return options;
}

UdpPeerOptions HolderOf(int port, bool reuse) {
  UdpPeerOptions options;
  options.port = port;
  options.reuse = reuse;
  return options;
}

UdpPeer::UdpPeer(const UdpPeerOptions& options) { open(options); }

#ifndef _WIN32  // the test hosts are Linux network namespaces
UdpPeer::UdpPeer(const TestNetwork& net, int host, const UdpPeerOptions& options) {
  // A socket stays in the namespace it was created in, so the short-lived thread is needed only
  // for opening. If the host cannot be entered, open() never ran and the handle is still invalid.
  if (!net.onHost(host, [&] { open(options); })) error_ = "cannot enter host " + std::to_string(host);
}
#endif

UdpPeer::~UdpPeer() { close(); }

UdpPeer::UdpPeer(UdpPeer&& other) noexcept
    : sock_(std::exchange(other.sock_, clnet::kInvalidSocket)), error_(std::move(other.error_)) {}

UdpPeer& UdpPeer::operator=(UdpPeer&& other) noexcept {
  // Without this test, a self-move would close the very socket it is meant to keep.
  if (this != &other) {
    close();
    sock_ = std::exchange(other.sock_, clnet::kInvalidSocket);
    error_ = std::move(other.error_);
  }
  return *this;
}

void UdpPeer::close() {
  if (sock_ != clnet::kInvalidSocket) clnet::CloseSocket(sock_);
  sock_ = clnet::kInvalidSocket;
}

void UdpPeer::open(const UdpPeerOptions& o) {
  clnet::StartSocketLibrary();
  sock_ = clnet::OpenUdpSocket();
  if (sock_ == clnet::kInvalidSocket) {
    error_ = "no socket";
    return;
  }
  peer::KeepFromChildren(sock_);
  // Only the first failure is recorded, but later steps still run, because their calls are
  // evaluated before must() is entered. The socket therefore stays open after a failed step, until
  // close().
  auto must = [this](bool done, const char* step) {
    if (!done && error_.empty()) error_ = std::string(step) + " failed";
  };
  // Reuse has to be set before the bind, which is where the system checks for a port conflict.
  if (o.reuse) must(clnet::SetReuseAddress(sock_, true), "address reuse");
  // The plain setter is tried only when the forced one fails, so this step fails only if both do.
  if (o.receiveBuffer > 0) {
    // A member that falls behind for a moment must not count its own overflow as loss on
    // the link.
    must(peer::ForceReceiveBufferSize(sock_, o.receiveBuffer) || clnet::SetReceiveBufferSize(sock_, o.receiveBuffer),
         "receive buffer");
  }
  if (o.sendBuffer > 0) must(clnet::SetSendBufferSize(sock_, o.sendBuffer), "send buffer");
  if (o.ttl >= 0) must(clnet::SetMulticastTtl(sock_, o.ttl), "multicast time-to-live");
  if (!o.loop) must(clnet::SetMulticastLoopback(sock_, false), "multicast loopback");
  if (o.readTtl) must(peer::ReportTimeToLive(sock_), "time-to-live reports");

  clnet::Endpoint local;
  must(EndpointOf(o.local, o.port, &local), "reading the local address");
  must(clnet::BindSocket(sock_, local), "bind");
  if (!o.group.empty()) {
    clnet::Ipv4Address group;
    must(clnet::ParseIPv4(o.group.c_str(), &group), "reading the group");
    must(clnet::JoinGroup(sock_, group, clnet::Ipv4Address::Any()), "joining the group");
  }
}

bool UdpPeer::send(const std::string& to, int port, const unsigned char* data, size_t size) const {
  clnet::Endpoint address;
  if (!ok() || !EndpointOf(to, port, &address)) return false;
  return clnet::SendTo(sock_, data, static_cast<int>(size), address) == static_cast<int>(size);
}

int UdpPeer::sendBatch(const std::string& to, int port, const std::vector<Bytes>& datagrams) const {
  clnet::Endpoint address;
  if (!ok() || !EndpointOf(to, port, &address)) return -1;
  return peer::SendBatch(sock_, address, datagrams);
}

bool UdpPeer::readable(int waitMs) const {
  return sock_ != clnet::kInvalidSocket && clnet::WaitReadableMs(sock_, waitMs) == clnet::Readiness::kReady;
}

bool UdpPeer::receive(Bytes* out, int waitMs, std::string* from, int* ttl) const {
  out->clear();
  if (!readable(waitMs)) return false;
  // Larger than the biggest UDP payload over IPv4, 65507 bytes, so no datagram is cut short.
  unsigned char data[65536];
  clnet::Endpoint source;
  const int n = ttl != nullptr ? peer::ReceiveWithTimeToLive(sock_, data, sizeof data, &source, ttl)
                               : clnet::ReceiveFrom(sock_, data, sizeof data, &source, true);
  // Zero is a valid result: an empty datagram returns true with *out empty.
  if (n < 0) return false;
  out->assign(data, data + n);
  if (from != nullptr) {
    char text[clnet::kAddressTextSize];
    clnet::FormatDottedDecimal(source.address, text);
    *from = text;
  }
  return true;
}

// The wait starts anew for each datagram, so take(3, 5000) can last almost 15 seconds. Those taken
// before a failure are gone.
bool UdpPeer::take(int count, int waitMs) const {
  Bytes sink;
  for (int i = 0; i < count; ++i) {
    if (!receive(&sink, waitMs)) return false;
  }
  return true;
}

int UdpPeer::drain() const {
  int got = 0;
  // The contents are not needed, so the buffer is small. A datagram that does not fit is reported
  // as too long and still counted; any other negative result ends the loop.
  unsigned char sink[64];
  for (;;) {
    const int n = clnet::ReceiveFrom(sock_, sink, sizeof sink, nullptr, true);
    if (n < 0 && n != clnet::kDatagramTooLong) return got;
    ++got;
  }
}

long long UdpCounter(const std::string& name, int pid) {
  std::ifstream snmp(pid > 0 ? "/proc/" + std::to_string(pid) + "/net/snmp" : std::string("/proc/net/snmp"));
  std::string header, values;
  // The file comes in pairs of lines, names above values, so two are read at a time and walked
  // column by column. With "Udp: InDatagrams NoPorts" over "Udp: 7 2", NoPorts gives 2. The colon
  // in the prefix keeps the UdpLite lines out.
  while (std::getline(snmp, header) && std::getline(snmp, values)) {
    if (header.rfind("Udp:", 0) != 0) continue;
    std::istringstream names(header), numbers(values);
    std::string each, number;
    while (names >> each && numbers >> number) {
      if (each == name) return std::stoll(number);
    }
  }
  return -1;
}

long long UdpDatagramsSent() { return UdpCounter("OutDatagrams"); }

}  // namespace cltest
