/*
 * Builds an instance's status reports and sends them from the frame loop, without a thread or
 * timer. start opens the first rate window and sends at once; frame counts each frame and calls
 * send when a report is due or the state has changed; stop sends a last one, after which frame
 * does nothing. send notes the time first, then opens the socket if need be, fills the one reused
 * report_ and hands its encoded text over. The free functions derive the id and name that a report
 * carries.
 */
#include "statusSender.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <utility>
#ifdef _WIN32
#include <stdlib.h>
#else
#include <climits>
#endif

#include "linkSocket.h"
#include "ofAppRunner.h"
#include "socket_platform.h"

#ifndef COLOURLINK_VERSION
#define COLOURLINK_VERSION "unknown"
#endif

namespace clstatus {

namespace {

// The link's count of records, taken (client) or handed to Send (server); only its
// differences over a window count, in unsigned 32-bit steps so that it may wrap.
uint32_t RecordsOf(const networkManager& link) {
  return link.amServer ? link.recordsSent() : static_cast<uint32_t>(link.recordsTaken());
}

// The address the system sends from toward the group, through the chosen card; "" when
// it has no route there. No datagram goes out.
std::string LocalAddressToward(clnet::Ipv4Address to, int port, const std::string& card) {
  const clnet::SocketHandle probe = clnet::OpenUdpSocket();
  if (probe == clnet::kInvalidSocket) return "";
  clnet::Ipv4Address cardAddress;
  // A card text that is no IPv4 address is passed over, and the system's own choice of interface
  // stands.
  if (!card.empty() && clnet::ParseIPv4(card.c_str(), &cardAddress)) {
    clnet::SetMulticastInterface(probe, cardAddress);
  }
  std::string text;
  clnet::Endpoint local;
  // Connecting a UDP socket only makes the system pick a route and a local address, which is then
  // read back.
  if (clnet::ConnectSocket(probe, clnet::Endpoint{to, static_cast<uint16_t>(port)}) &&
      clnet::LocalEndpoint(probe, &local) && local.address != clnet::Ipv4Address::Any()) {
    char address[clnet::kAddressTextSize];
    clnet::FormatDottedDecimal(local.address, address);
    text = address;
  }
  clnet::CloseSocket(probe);
  return text;
}

// The first line of a small file, without its line end; "" when it cannot be read.
std::string FirstLine(const char* path) {
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line)) return "";
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

// A path that cannot be resolved, such as a missing folder under realpath, comes back as given.
std::string FullPath(const std::string& path) {
#ifdef _WIN32
  char full[_MAX_PATH];
  if (_fullpath(full, path.c_str(), sizeof full)) return full;
#else
  char full[PATH_MAX];
  if (realpath(path.c_str(), full)) return full;
#endif
  return path;
}

// A backup's state is its own: standing by, or sending as a server does.
State StateOf(const networkManager& link, int64_t now) {
  // Standing by is asked first, so a backup that is not sending never shows as failing to send.
  if (link.amServer && link.options.backup) {
    if (!link.options.backup->sending()) return State::standingBy;
    if (link.options.backup->sendsFailing()) return State::sendFailing;
  }
  return link.statusState(now);
}

// The instance's problems: what the settings reader said of the files, then the
// conditions that still hold, at most kMaxProblems.
std::vector<std::string> Problems(const networkManager& link) {
  std::vector<std::string> out;
  for (const std::string& line : link.choices.settingsProblems) {
    // Stopping at the cap also keeps the unsigned subtraction below from wrapping; with exactly
    // kMaxProblems lines it asks for 0 more.
    if (out.size() == kMaxProblems) return out;
    out.push_back(line);
  }
  for (const std::string& line : cldiag::HeldLines(kMaxProblems - out.size())) out.push_back(line);
  return out;
}

}  // namespace

std::string InstanceId(const std::string& machineId, const std::string& dataFolder) {
  // FNV-1a, 64 bits: stable across builds and platforms, and enough to tell a room apart.
  uint64_t hash = 14695981039346656037ull;
  // The line break keeps the two parts apart: "ab" with "c" and "a" with "bc" hash differently.
  const std::string text = machineId + '\n' + dataFolder;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  // 16 digits, padded with leading zeros, and the closing null.
  char id[17];
  std::snprintf(id, sizeof id, "%016llx", static_cast<unsigned long long>(hash));
  return id;
}

std::string InstanceId(const std::string& dataFolder) {
  // The full path makes a relative and an absolute spelling of one folder give the same id.
  return InstanceId(MachineId(), FullPath(dataFolder.empty() ? std::string("data") : dataFolder));
}

std::string MachineId() {
  const char* given = std::getenv("COLOURLINK_MACHINE_ID");
  // A variable set to nothing counts as unset.
  if (given && *given) return given;
  for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
    const std::string line = FirstLine(path);
    if (!line.empty()) return line;
  }
  char host[256] = "";
  clnet::StartSocketLibrary();
  clnet::HostName(host, sizeof host);
  return host;
}

std::string InstanceName(const std::string& name, const std::string& title, const std::string& host,
                         const std::string& dataFolder) {
  if (!name.empty()) return name;
  if (!title.empty()) return title;
  std::string folder = dataFolder.empty() ? std::string("data") : dataFolder;
  while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  // With trailing separators gone, "/srv/show/data/" yields "data". A lone "/" has nothing after
  // its separator and stays whole.
  const size_t slash = folder.find_last_of("/\\");
  if (slash != std::string::npos && slash + 1 < folder.size()) folder = folder.substr(slash + 1);
  return host.empty() ? folder : host + " " + folder;
}

std::string InstanceName(const std::string& name, const std::string& title, const std::string& dataFolder) {
  char host[256] = "";
  clnet::StartSocketLibrary();
  clnet::HostName(host, sizeof host);
  return InstanceName(name, title, host, dataFolder);
}

statusSender::statusSender(senderSettings settings) : settings_(std::move(settings)) {
  // A group that cannot be read leaves groupRead_ false for good, so openSocket then never tries
  // to open a socket.
  groupRead_ = clnet::ParseIPv4(settings_.group.c_str(), &group_);
  where_ = settings_.group + ":" + std::to_string(settings_.port);
  report_.programVersion = COLOURLINK_VERSION;
  report_.platform = ThisPlatform();
  report_.name = settings_.name;
  report_.instanceId = settings_.id;
  report_.startedAt = static_cast<int64_t>(std::time(nullptr));
}

bool statusSender::openSocket(const networkManager& link) {
  attempted_ = true;
  cllink::SocketPlan plan;
  plan.use = cllink::SocketUse::kReport;
  plan.group = group_;
  plan.port = static_cast<uint16_t>(settings_.port);
  plan.card = link.choices.multicastInterface.c_str();
  const cllink::OpenResult result = groupRead_ ? cllink::OpenLinkSocket(&socket_, plan) : cllink::OpenResult{};
  open_ = result.open;
  // failing_ is shared with send, so a spell of trouble is told once whether opening or sending
  // failed.
  if (open_) {
    socket_.SetTimeoutSend(0);
  } else if (failing_.start()) {
    cldiag::Say("status reports cannot go out to %s (%s); the instance goes on and tries again every second",
                where_.c_str(),
                groupRead_ ? cllink::WhyNotOpen(result, link.choices.multicastInterface).c_str() : "no IPv4 group");
  }
  return open_;
}

void statusSender::start(const networkManager& link) {
  const int64_t now = link.now();
  startMs_ = now;
  windowStartMs_ = now;
  // The rates stay 0 until this first window closes, so the first report carries zeros.
  windowRecordsAtStart_ = RecordsOf(link);
  send(link, now, StateOf(link, now));
}

void statusSender::stop(const networkManager& link) {
  // Without an earlier report there is nothing to end, and a second call does nothing.
  if (stopped_ || !reported_) return;
  stopped_ = true;
  const int64_t now = link.now();
  send(link, now, State::stopped);
}

void statusSender::measure(const networkManager& link, int64_t now) {
  ++windowFrames_;
  const int64_t elapsed = now - windowStartMs_;
  // The window closes on the first frame at or past a second, and the rates divide by the time
  // really elapsed: 61 frames in 1016 ms give about 60.04.
  if (elapsed < kEveryMs) return;
  const uint32_t records = RecordsOf(link);
  const double seconds = static_cast<double>(elapsed) / 1000.0;
  framesPerSecond_ = static_cast<double>(windowFrames_) / seconds;
  // The unsigned difference survives a wrap: from 4294967290 to 4 counts 10 records.
  recordsPerSecond_ = static_cast<double>(static_cast<uint32_t>(records - windowRecordsAtStart_)) / seconds;
  windowStartMs_ = now;
  windowFrames_ = 0;
  windowRecordsAtStart_ = records;
}

void statusSender::frame(const networkManager& link) {
  if (stopped_) return;
  const int64_t now = link.now();
  // Measured before any report is sent, so that one sent in this frame carries the newest rates.
  measure(link, now);
  const State state = displayAsleep ? State::asleep : StateOf(link, now);
  const bool changed = !reported_ || state != lastState_;
  // After a report at 5000 ms, a change at 5100 waits until 5200; lastState_ still holds the old
  // state, so the change is not forgotten. If the state returns before then, no early report goes
  // out.
  if (now < nextDueMs_ && !(changed && now - lastSentMs_ >= kLeastGapMs)) return;
  send(link, now, state);
}

void statusSender::fill(const networkManager& link, int64_t now, State state) {
  Report& r = report_;
  r.name = settings_.name;
  r.server = link.amServer;
  r.backup = link.amServer && link.options.backup != nullptr;
  r.group = link.groupInEffect();
  r.port = link.portNum;
  r.interfaceText = link.choices.multicastInterface;
  r.state = state;
  r.detail = link.statusDetail();
  r.problems = Problems(link);
  r.silentSeconds = link.silentSeconds(now);
  r.hasColour = r.hasCounter = link.hasRecord();
  // report_ still holds the previous report's values, so a colour without a record must be set to
  // 0 rather than left.
  r.red = r.hasColour ? link.packet.red : 0;
  r.green = r.hasColour ? link.packet.green : 0;
  r.blue = r.hasColour ? link.packet.blue : 0;
  r.counter = r.hasCounter ? link.lastCounter() : 0;
  r.framesPerSecond = framesPerSecond_;
  r.recordsPerSecond = recordsPerSecond_;
  r.recordsLost = link.recordsLost();
  r.senders = link.sendersHeard(now);
  r.fullscreen = ofGetWindowMode() != 0;
  r.uptimeSeconds = static_cast<double>(now - startMs_) / 1000.0;
  // The first report carries 0, as send raises the count only after encoding.
  r.sequence = sequence_;
}

void statusSender::send(const networkManager& link, int64_t now, State state) {
  // Noted before the early returns below, so a refused key or a socket that will not open is met
  // again in a second, not in every frame. Counting from now also means a stalled loop sends no
  // burst to catch up.
  lastSentMs_ = now;
  nextDueMs_ = now + kEveryMs;
  reported_ = true;
  lastState_ = state;
  // A key named but refused was said when it was read; the reports then stay in too, rather
  // than go out without their tag.
  if (link.keyed.refused()) return;
  if (!open_ && !openSocket(link)) return;
  // A card that comes and goes can change the address; asking costs a few system calls.
  if (sequence_ % kAddressEvery == 0 || report_.address.empty()) {
    report_.address = LocalAddressToward(group_, settings_.port, link.choices.multicastInterface);
  }
  fill(link, now, state);
  const clkey::Key* key = link.keyed.key();
  const std::string text = key ? EncodeKeyedReport(report_, *key) : EncodeReport(report_);
  // Counted whatever Send returns, so a dropped report leaves a gap in the sequence.
  ++sequence_;
  const int sent = socket_.Send(text.data(), static_cast<int>(text.size()));
  // Only a report sent whole ends a failure, and only kFailed starts one; any other result leaves
  // the latch as it is.
  if (sent == static_cast<int>(text.size())) {
    if (failing_.end()) cldiag::Say("status reports go out to %s", where_.c_str());
  } else if (sent == ofxUDPManager::kFailed && failing_.start()) {
    cldiag::Say("status reports cannot go out to %s (%s); the instance goes on and tries again every second",
                where_.c_str(), clnet::LastFailure());
  }
}

}  // namespace clstatus
