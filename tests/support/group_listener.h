// A member of the link's group on a test host that writes down every record it hears, with
// its sender (address and port) and the moment it came, on a thread of its own: what a
// client of that host gets, seen from outside the program. It only receives.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "networkPacket.h"
#include "socket_platform.h"

namespace cltest {

class TestNetwork;

struct HeardRecord {
  std::chrono::steady_clock::time_point at;
  clnet::Endpoint from;
  networkPacket record;
};

class GroupListener {
 public:
  // Joins `group` on `port` (address reuse, beside the program's socket) on `host`.
  GroupListener(const TestNetwork& net, int host, const std::string& group, int port);
  ~GroupListener();
  GroupListener(const GroupListener&) = delete;
  GroupListener& operator=(const GroupListener&) = delete;

  bool ok() const { return sock_ != clnet::kInvalidSocket; }
  // Everything heard so far, from record number `from` on.
  std::vector<HeardRecord> heard(size_t from = 0) const;
  size_t count() const;
  // Polls until a record from `address` (dotted text) comes at or after record number
  // `from`; its index, or -1 when none came within timeoutMs.
  long waitForSender(const std::string& address, size_t from, int timeoutMs) const;

  static std::string AddressOf(const clnet::Endpoint& e);

 private:
  void run();

  clnet::SocketHandle sock_ = clnet::kInvalidSocket;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<HeardRecord> heard_;
  std::thread thread_;
};

}  // namespace cltest
