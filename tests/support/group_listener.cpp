/*
 * Joins a UDP group from a test host and keeps the records that arrive there. The constructor
 * prepares the socket and starts a thread that appends decoded datagrams to a list, which callers
 * read under the same mutex. The list only grows, so an index stays valid and can serve as the
 * starting point of a later query.
 */
#include "group_listener.h"

#include "testnet.h"
#include "waiting.h"

namespace cltest {

GroupListener::GroupListener(const TestNetwork& net, int host, const std::string& group, int port) {
  clnet::Ipv4Address groupAddress;
  if (!clnet::ParseIPv4(group.c_str(), &groupAddress)) return;
  clnet::SocketHandle sock = clnet::kInvalidSocket;
  // A socket stays in the network namespace where it was created, so it is opened inside onHost
  // and remains usable by the thread afterwards.
  net.onHost(host, [&] {
    sock = clnet::OpenUdpSocket();
    if (sock == clnet::kInvalidSocket) return;
    if (!clnet::SetReuseAddress(sock, true) ||
        !clnet::BindSocket(sock, clnet::Endpoint{clnet::Ipv4Address::Any(), static_cast<uint16_t>(port)}) ||
        !clnet::JoinGroup(sock, groupAddress, clnet::Ipv4Address::Any())) {
      clnet::CloseSocket(sock);
      sock = clnet::kInvalidSocket;
    }
  });
  sock_ = sock;
  // Started last, because run() reads sock_ without a lock.
  if (ok()) thread_ = std::thread([this] { run(); });
}

GroupListener::~GroupListener() {
  stop_ = true;
  // Joined before the close, so the thread never waits on a closed descriptor.
  if (thread_.joinable()) thread_.join();
  if (ok()) clnet::CloseSocket(sock_);
}

void GroupListener::run() {
  // Each wait is short, so that the destructor never waits long for the thread.
  while (!stop_) {
    if (clnet::WaitReadableMs(sock_, 50) != clnet::Readiness::kReady) continue;
    unsigned char bytes[64];
    clnet::Endpoint from;
    const int got = clnet::ReceiveFrom(sock_, bytes, sizeof bytes, &from, true);
    HeardRecord h{std::chrono::steady_clock::now(), from, {}};
    if (!clrecord::RecordFromDatagram(bytes, got, &h.record)) continue;
    std::lock_guard<std::mutex> lock(mutex_);
    heard_.push_back(h);
  }
}

std::vector<HeardRecord> GroupListener::heard(size_t from) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // With 3 records, from = 3 gives an empty list; a larger value would put the iterator past the
  // end.
  if (from >= heard_.size()) return {};
  return std::vector<HeardRecord>(heard_.begin() + static_cast<long>(from), heard_.end());
}

size_t GroupListener::count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return heard_.size();
}

std::string GroupListener::AddressOf(const clnet::Endpoint& e) {
  char text[clnet::kAddressTextSize];
  clnet::FormatDottedDecimal(e.address, text);
  return text;
}

long GroupListener::waitForSender(const std::string& address, size_t from, int timeoutMs) const {
  long found = -1;
  // Each poll rescans from `from` and releases the mutex on return, letting run() append in
  // between.
  PollUntil(timeoutMs, [&] {
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = from; i < heard_.size(); ++i) {
      if (AddressOf(heard_[i].from) == address) {
        found = static_cast<long>(i);
        return true;
      }
    }
    return false;
  });
  return found;
}

}  // namespace cltest
