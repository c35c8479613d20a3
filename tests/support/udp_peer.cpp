#include "udp_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>

#include "testnet.h"

namespace cltest {
namespace {

bool Address(const std::string& text, int port, sockaddr_in* out) {
  *out = sockaddr_in{};
  out->sin_family = AF_INET;
  out->sin_port = htons(static_cast<uint16_t>(port));
  if (text.empty()) {
    out->sin_addr.s_addr = htonl(INADDR_ANY);
    return true;
  }
  return inet_pton(AF_INET, text.c_str(), &out->sin_addr) == 1;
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

UdpPeer::UdpPeer(const TestNetwork& net, int host, const UdpPeerOptions& options) {
  if (!net.onHost(host, [&] { open(options); })) error_ = "cannot enter host " + std::to_string(host);
}

UdpPeer::~UdpPeer() { close(); }

UdpPeer::UdpPeer(UdpPeer&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), error_(std::move(other.error_)) {}

UdpPeer& UdpPeer::operator=(UdpPeer&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
    error_ = std::move(other.error_);
  }
  return *this;
}

void UdpPeer::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void UdpPeer::open(const UdpPeerOptions& o) {
  fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) {
    error_ = "socket failed";
    return;
  }
  auto must = [this](bool done, const char* step) {
    if (!done && error_.empty()) error_ = std::string(step) + ": " + std::strerror(errno);
  };
  const int on = 1;
  if (o.reuse) must(setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0, "SO_REUSEADDR");
  if (o.receiveBuffer > 0) {
    // As root the size may pass net.core.rmem_max: a member that falls behind for a moment
    // must not count its own overflow as loss on the link.
    must(setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &o.receiveBuffer, sizeof o.receiveBuffer) == 0 ||
             setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &o.receiveBuffer, sizeof o.receiveBuffer) == 0,
         "SO_RCVBUF");
  }
  if (o.sendBuffer > 0) {
    must(setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &o.sendBuffer, sizeof o.sendBuffer) == 0, "SO_SNDBUF");
  }
  if (o.ttl >= 0) must(setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_TTL, &o.ttl, sizeof o.ttl) == 0, "IP_MULTICAST_TTL");
  if (!o.loop) {
    const unsigned char off = 0;
    must(setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_LOOP, &off, sizeof off) == 0, "IP_MULTICAST_LOOP");
  }
  if (o.readTtl) must(setsockopt(fd_, IPPROTO_IP, IP_RECVTTL, &on, sizeof on) == 0, "IP_RECVTTL");

  sockaddr_in local{};
  must(Address(o.local, o.port, &local), "bad local address");
  must(bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0, "bind");
  if (!o.group.empty()) {
    ip_mreq join{};
    must(inet_pton(AF_INET, o.group.c_str(), &join.imr_multiaddr) == 1, "bad group");
    join.imr_interface.s_addr = htonl(INADDR_ANY);
    must(setsockopt(fd_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof join) == 0, "IP_ADD_MEMBERSHIP");
  }
}

bool UdpPeer::send(const std::string& to, int port, const unsigned char* data, size_t size) const {
  sockaddr_in address{};
  if (fd_ < 0 || !Address(to, port, &address)) return false;
  return sendto(fd_, data, size, 0, reinterpret_cast<sockaddr*>(&address), sizeof address) ==
         static_cast<ssize_t>(size);
}

int UdpPeer::sendBatch(const std::string& to, int port, const std::vector<Bytes>& datagrams) const {
  sockaddr_in address{};
  if (fd_ < 0 || !Address(to, port, &address)) return -1;
  constexpr size_t kMost = 64;
  iovec parts[kMost];
  mmsghdr messages[kMost];
  const size_t n = datagrams.size() < kMost ? datagrams.size() : kMost;
  std::memset(messages, 0, sizeof messages);
  for (size_t i = 0; i < n; ++i) {
    parts[i] = {const_cast<unsigned char*>(datagrams[i].data()), datagrams[i].size()};
    messages[i].msg_hdr.msg_name = &address;
    messages[i].msg_hdr.msg_namelen = sizeof address;
    messages[i].msg_hdr.msg_iov = &parts[i];
    messages[i].msg_hdr.msg_iovlen = 1;
  }
  return sendmmsg(fd_, messages, static_cast<unsigned>(n), 0);
}

bool UdpPeer::readable(int waitMs) const {
  pollfd one{fd_, POLLIN, 0};
  return fd_ >= 0 && poll(&one, 1, waitMs) == 1;
}

bool UdpPeer::receive(Bytes* out, int waitMs, std::string* from, int* ttl) const {
  out->clear();
  if (!readable(waitMs)) return false;
  unsigned char data[65536];
  char control[64];
  iovec part{data, sizeof data};
  sockaddr_in source{};
  msghdr message{};
  message.msg_name = &source;
  message.msg_namelen = sizeof source;
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  const ssize_t n = recvmsg(fd_, &message, MSG_DONTWAIT);
  if (n < 0) return false;
  out->assign(data, data + n);
  if (from != nullptr) {
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &source.sin_addr, text, sizeof text);
    *from = text;
  }
  if (ttl != nullptr) {
    *ttl = -1;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
      if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TTL) std::memcpy(ttl, CMSG_DATA(c), sizeof *ttl);
    }
  }
  return true;
}

bool UdpPeer::take(int count, int waitMs) const {
  Bytes sink;
  for (int i = 0; i < count; ++i) {
    if (!receive(&sink, waitMs)) return false;
  }
  return true;
}

int UdpPeer::drain() const {
  int got = 0;
  char sink[64];
  while (fd_ >= 0 && recv(fd_, sink, sizeof sink, MSG_DONTWAIT) >= 0) ++got;
  return got;
}

long long UdpCounter(const std::string& name, int pid) {
  std::ifstream snmp(pid > 0 ? "/proc/" + std::to_string(pid) + "/net/snmp" : std::string("/proc/net/snmp"));
  std::string header, values;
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
