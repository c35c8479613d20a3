// Small pieces the tool tests share: a sender of crafted datagrams from a chosen local
// address, a colourlink server in the test's own namespace, and waiting for a text.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "networkPacket.h"
#include "process.h"
#include "xvfb.h"

namespace cltest {

using Bytes = std::vector<unsigned char>;

// A plain UDP socket bound to `local` before it sends, so its datagrams carry that source.
class CraftedSender {
 public:
  explicit CraftedSender(const std::string& local) : fd_(socket(AF_INET, SOCK_DGRAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, local.c_str(), &address.sin_addr);
    bound_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  }
  ~CraftedSender() {
    if (fd_ >= 0) close(fd_);
  }
  CraftedSender(const CraftedSender&) = delete;
  CraftedSender& operator=(const CraftedSender&) = delete;
  bool ok() const { return bound_; }
  bool send(const std::string& group, int port, const Bytes& bytes) const {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, group.c_str(), &to.sin_addr);
    return sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)) ==
           static_cast<ssize_t>(bytes.size());
  }
  bool send(const std::string& group, int port, const clrecord::RecordBytes& record) const {
    return send(group, port, Bytes(record.begin(), record.end()));
  }

 private:
  int fd_;
  bool bound_ = false;
};

// Polls a file until it holds `text` (up to timeoutMs).
inline bool WaitForText(const std::string& path, const std::string& text, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    if (ReadFile(path).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The last line that starts with `prefix`, or "".
inline std::string LastLineStartingWith(const std::string& text, const std::string& prefix) {
  std::string found;
  for (const std::string& line : Lines(text)) {
    if (line.compare(0, prefix.size(), prefix) == 0) found = line;
  }
  return found;
}

// The namespace-wide count of UDP datagrams sent (Udp OutDatagrams of /proc/net/snmp), or -1.
inline long long UdpDatagramsSent() {
  std::ifstream snmp("/proc/net/snmp");
  std::string header, values;
  while (std::getline(snmp, header) && std::getline(snmp, values)) {
    if (header.rfind("Udp:", 0) != 0) continue;
    std::istringstream names(header), numbers(values);
    std::string name, number;
    while (names >> name && numbers >> number) {
      if (name == "OutDatagrams") return std::stoll(number);
    }
  }
  return -1;
}

inline std::string NetworkSettingsFile(const std::string& group, int port) {
  return "<?xml version=\"1.0\" ?>\n<params>\n    <network>\n        <ip>" + group + "</ip>\n        <port>" +
         std::to_string(port) + "</port>\n    </network>\n</params>\n";
}

// The real program as the server, in a temporary working directory of its own, on its own
// Xvfb screen, in the test's network namespace.
class LocalServer {
 public:
  LocalServer(const std::string& group, int port) {
    if (!xvfb_.ok()) return;
    dir_.write("data/configuration/networkId.xml", "<?xml version=\"1.0\" ?>\n<params>\n    <amServer>1</amServer>\n</params>\n");
    dir_.write("data/configuration/networkSettings.xml", NetworkSettingsFile(group, port));
    SpawnOptions options;
    options.env = {"DISPLAY=" + xvfb_.display(), "LP_NUM_THREADS=0"};
    options.stdoutPath = dir_.path() + "/console.log";
    options.stderrPath = "=stdout";
    options.workDir = dir_.path();
    child_ = Spawn({COLOURLINK_BINARY}, options);
    sending_ = child_.pid > 0 && WaitForText(dir_.path() + "/console.log", "conneted \n", 30000);
  }
  ~LocalServer() { Stop(child_.pid); }
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  bool ok() const { return sending_; }
  std::string console() const { return ReadFile(dir_.path() + "/console.log"); }
  const std::string& dir() const { return dir_.path(); }

 private:
  XvfbServer xvfb_;
  TempDir dir_;
  Child child_;
  bool sending_ = false;
};

}  // namespace cltest
