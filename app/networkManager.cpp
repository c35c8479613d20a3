#include "networkManager.h"

#include <cstdarg>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <vector>

#include "ofGraphics.h"
#include "ofUtils.h"
#include "ofxXmlSettings.h"

namespace {

// Every queued datagram costs the receive buffer far more than 256 bytes of bookkeeping, so
// a queue can never hold more datagrams than this many reads take in: a frame still reads
// all that was waiting when it began, while senders that outpace the reads cannot keep
// the frame from ending.
constexpr int kQueuedBytesPerDatagram = 256;
constexpr int kMinDrainLimit = 64;

const char kRoleFile[] = "configuration/networkId.xml";
const char kNetworkFile[] = "configuration/networkSettings.xml";

unsigned char* bytesOf(char* buffer) { return reinterpret_cast<unsigned char*>(buffer); }

// The settings object, with its tree open to the checks below.
class SettingsFile : public ofxXmlSettings {
 public:
  const TiXmlDocument& tree() const { return document; }
};

bool SameIgnoringCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    const char x = (*a >= 'A' && *a <= 'Z') ? static_cast<char>(*a - 'A' + 'a') : *a;
    const char y = (*b >= 'A' && *b <= 'Z') ? static_cast<char>(*b - 'A' + 'a') : *b;
    if (x != y) return false;
  }
  return *a == *b;
}

// The element at the path from the document, as the settings reader finds it; null when it
// is not there, and then *why says what is wrong ("" when the tree is empty).
const TiXmlElement* Find(const TiXmlDocument& tree, std::initializer_list<const char*> names,
                         std::string* why) {
  const TiXmlNode* at = &tree;
  const char* parent = nullptr;
  for (const char* name : names) {
    const TiXmlElement* exact = at->FirstChildElement(name);
    if (!exact) {
      for (const TiXmlElement* e = at->FirstChildElement(); e; e = e->NextSiblingElement()) {
        if (SameIgnoringCase(e->Value(), name)) {
          *why = std::string("<") + e->Value() + "> is not read (names are case-sensitive): write <" +
                 name + ">";
          return nullptr;
        }
      }
      *why = parent ? std::string("has no <") + name + "> in <" + parent + ">"
                    : std::string("has no <") + name + "> root element";
      return nullptr;
    }
    at = exact;
    parent = name;
  }
  return at->ToElement();
}

// The text the settings reader takes for the element: its first child, when that is text.
std::string TextOf(const TiXmlElement* e) {
  const TiXmlNode* first = e ? e->FirstChild() : nullptr;
  return first && first->ToText() ? first->Value() : "";
}

// A whole decimal number, perhaps signed, perhaps with white space around it.
bool IsInteger(const std::string& text) {
  size_t i = text.find_first_not_of(" \t\r\n");
  if (i == std::string::npos) return false;
  if (text[i] == '+' || text[i] == '-') ++i;
  const size_t digits = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  if (i == digits) return false;
  return text.find_first_not_of(" \t\r\n", i) == std::string::npos;
}

std::string WorkingDirectory() {
  std::error_code error;
  const std::filesystem::path here = std::filesystem::current_path(error);
  return error ? std::string("(unknown)") : here.string();
}

// What the checks found, said after the banner.
using Findings = std::vector<std::string>;

#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
void Note(Findings* found, const char* format, ...) {
  char line[400];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  found->emplace_back(line);
}

void NoteCannotRead(Findings* found, const char* file, const std::string& why, const char* consequence) {
  Note(found, "cannot read \"%s\" (%s; working directory %s); %s", ofToDataPath(file).c_str(),
       why.c_str(), WorkingDirectory().c_str(), consequence);
}

void CheckRole(const SettingsFile& settings, bool loaded, Findings* found) {
  const char* consequence = "this instance runs as a client";
  if (!loaded) {
    NoteCannotRead(found, kRoleFile, settings.loadError(), consequence);
    return;
  }
  std::string why;
  const TiXmlElement* role = Find(settings.tree(), {"params", "amServer"}, &why);
  if (!role) {
    Note(found, "\"%s\" %s; %s", ofToDataPath(kRoleFile).c_str(), why.c_str(), consequence);
    return;
  }
  const std::string text = TextOf(role);
  if (!IsInteger(text)) {
    Note(found, "<amServer> in \"%s\" is \"%s\", not a whole number (1: the server, 0: a client); read as %d",
                ofToDataPath(kRoleFile).c_str(), text.c_str(), std::atoi(text.c_str()));
  }
}

// The network values come from the network file, or from the role file's tree when the
// network file is missing.
void CheckNetwork(const SettingsFile& settings, bool loaded, bool roleLoaded, const std::string& ip,
                  uint16_t port, const std::string& interfaceText, Findings* found) {
  const std::string networkPath = ofToDataPath(kNetworkFile);
  std::string why;
  const bool fallback = !loaded && roleLoaded && !std::filesystem::exists(networkPath) &&
                        Find(settings.tree(), {"params", "network"}, &why);
  const char* source = loaded || !fallback ? kNetworkFile : kRoleFile;
  if (!loaded && !fallback) {
    NoteCannotRead(found, kNetworkFile, settings.loadError(),
                  ("using group " + ip + " and port " + std::to_string(port)).c_str());
    return;
  }
  const std::string path = ofToDataPath(source);
  const TiXmlElement* ipElement = Find(settings.tree(), {"params", "network", "ip"}, &why);
  if (!ipElement) {
    Note(found, "\"%s\" %s; using group %s", path.c_str(), why.c_str(), ip.c_str());
  } else {
    clnet::Ipv4Address group;
    if (!clnet::ParseIPv4(ip.c_str(), &group)) {
      const bool name = ip.find_first_not_of("0123456789. \t\r\n") != std::string::npos;
      Note(found, name ? "<ip> in \"%s\" is \"%s\", a name: write the group as four numbers, "
                         "e.g. 239.255.76.67 (names are never looked up); no socket is opened"
                       : "<ip> in \"%s\" is \"%s\", not an IPv4 address (four numbers 0 to 255, "
                         "e.g. 239.255.76.67); no socket is opened",
                  path.c_str(), ip.c_str());
    } else if (!group.IsMulticast()) {
      Note(found, "<ip> in \"%s\" is %s, not a multicast group (224.0.0.0 to 239.255.255.255)",
                  path.c_str(), ip.c_str());
    }
  }
  const TiXmlElement* portElement = Find(settings.tree(), {"params", "network", "port"}, &why);
  if (!portElement) {
    Note(found, "\"%s\" %s; using port %u", path.c_str(), why.c_str(), static_cast<unsigned>(port));
  } else {
    const std::string text = TextOf(portElement);
    const long value = std::atol(text.c_str());
    if (!IsInteger(text) || value < 1 || value > 65535) {
      Note(found, "<port> in \"%s\" is \"%s\", not a port from 1 to 65535; using %u", path.c_str(),
                  text.c_str(), static_cast<unsigned>(port));
    }
  }
  clnet::Ipv4Address card;
  if (!interfaceText.empty() && !clnet::ParseIPv4(interfaceText.c_str(), &card)) {
    Note(found, "<interface> in \"%s\" is \"%s\", not an IPv4 address: give the address of the "
                "network card (see ip -4 addr)",
                path.c_str(), interfaceText.c_str());
  }
}

}  // namespace

networkManager::networkManager() {
  udpManager.Create();
  std::memset(sendBuffer, 0, sizeof sendBuffer);
}

void networkManager::setup() {
  loadIdSettings();
  if (amServer) {
    connect();
  } else {
    bind();
  }
}

void networkManager::update() {
  if (amServer) {
    broadcast(packet);
  } else {
    drain();
  }
}

void networkManager::startAttempt() {
  // A failed attempt can leave the socket bound (the join or the destination failed after
  // the bind step), and a bound socket never binds again: each retry takes a fresh one.
  if (attempted_) {
    udpManager.Close();
    udpManager.Create();
  }
  attempted_ = true;
}

void networkManager::watchOpen(bool opened, bool interfaceOk) {
  const char* role = amServer ? "server" : "client";
  if (opened) {
    if (openFailing_.end()) {
      cldiag::Say("the %s's socket is open on %s, after %llu failed attempts", role, where_.c_str(),
                  static_cast<unsigned long long>(failedAttempts_));
    }
    return;
  }
  ++failedAttempts_;
  if (!openFailing_.start()) return;
  if (!interfaceOk) {
    cldiag::Say("the %s cannot open its socket on %s: no network card of this machine has the "
                "address %s (see ip -4 addr); it tries again every frame",
                role, where_.c_str(), multicastInterface.c_str());
  } else {
    cldiag::Say("the %s cannot open its socket on %s (%s); it tries again every frame", role,
                where_.c_str(), clnet::LastFailure());
  }
}

void networkManager::connect() {
  // Anything but a dotted-decimal group would be looked up as a host name, which can stall
  // the frame for as long as the resolver takes; loadIdSettings has said why.
  if (!groupUsable_) return;
  startAttempt();
  const bool interfaceOk =
      multicastInterface.empty() || udpManager.SetMulticastInterface(multicastInterface.c_str());
  connected = udpManager.ConnectMcast(ip.c_str(), portNum);
  watchOpen(connected, interfaceOk);
  if (connected) {
    // A record the socket cannot take at once is stale a frame later: never wait for room.
    udpManager.SetTimeoutSend(0);
    std::printf("conneted \n");
  }
}

void networkManager::bind() {
  std::printf("---------- trying to bind --------- \n");
  if (!groupUsable_) return;
  startAttempt();
  // Its result shows in BindMcast's: a choice that cannot work fails the join.
  const bool interfaceOk =
      multicastInterface.empty() || udpManager.SetMulticastInterface(multicastInterface.c_str());
  connected = udpManager.BindMcast(ip.c_str(), portNum);
  watchOpen(connected, interfaceOk);
  if (connected) {
    std::printf("bound \n");
    const int queueBytes = udpManager.GetReceiveBufferSize();
    drainLimit = queueBytes / kQueuedBytesPerDatagram + 1;
    if (drainLimit < kMinDrainLimit) drainLimit = kMinDrainLimit;
    lastRecordMs_ = clockMs();
    nextRenewMs_ = lastRecordMs_ + kSilenceMs;
  }
  udpManager.SetTimeoutReceive(0);
}

void networkManager::broadcast(networkPacket record) {
  clrecord::EncodeRecord(record, bytesOf(sendBuffer));
  if (!connected) {
    connect();
    return;
  }
  // The server's own count of records sent, so that a capture or a monitor can tell loss
  // and reordering; receivers never read these bytes.
  clrecord::StoreCounter(bytesOf(sendBuffer), recordsSent++);
  const int sent = udpManager.Send(sendBuffer, sizeof sendBuffer);
  if (sent == static_cast<int>(sizeof sendBuffer) && !sendFailing_.on() && !queueFull_.on()) return;
  watchSend(sent);
}

void networkManager::watchSend(int sent) {
  const int64_t now = clockMs();
  if (sent == -2) {
    ++dropped_;
    lastDroppedMs_ = now;
    if (queueFull_.start()) {
      cldiag::Say("the network takes records slower than the server sends them; records to %s "
                  "are dropped while the send queue is full",
                  where_.c_str());
    }
  } else if (sent < 0) {
    ++unsent_;
    lastUnsentMs_ = now;
    if (sendFailing_.start()) {
      cldiag::Say("records cannot be sent to %s (%s); the server goes on and tries every frame",
                  where_.c_str(), clnet::LastFailure());
    }
  }
  // Ended only after a quiet while, so that a queue on the edge is not told every frame.
  if (queueFull_.on() && now - lastDroppedMs_ >= kSilenceMs && queueFull_.end()) {
    cldiag::Say("records go out to %s again; %llu were dropped while the send queue was full",
                where_.c_str(), static_cast<unsigned long long>(dropped_));
    dropped_ = 0;
  }
  if (sendFailing_.on() && now - lastUnsentMs_ >= kSilenceMs && sendFailing_.end()) {
    cldiag::Say("records go out to %s again; %llu could not be sent", where_.c_str(),
                static_cast<unsigned long long>(unsent_));
    unsent_ = 0;
  }
}

bool networkManager::receive(networkPacket* out) {
  if (!connected) {
    bind();
    return false;
  }
  char buffer[clrecord::kRecordSize];
  // A short datagram reads as the record with its missing bytes zero: Receive clears them.
  if (udpManager.Receive(buffer, sizeof buffer) <= 0) return false;
  *out = clrecord::DecodeRecord(bytesOf(buffer));
  noteSender();
  return true;
}

void networkManager::noteSender() {
  const Sender from{udpManager.m_remoteAddr.address.HostOrder(), udpManager.m_remoteAddr.port};
  if (!haveFirst_) {
    first_ = from;
    haveFirst_ = true;
  }
  if (from == first_) {
    sawFirst_ = true;
  } else {
    other_ = from;
    sawOther_ = true;
  }
}

std::string networkManager::text(const Sender& s) const {
  char address[clnet::kAddressTextSize];
  clnet::FormatDottedDecimal(clnet::Ipv4Address::FromHostOrder(s.address), address);
  return std::string(address) + ":" + std::to_string(s.port);
}

void networkManager::watchSenders(int64_t now) {
  if (sawFirst_) firstSeenMs_ = now;
  if (sawOther_) {
    otherSeenMs_ = now;
    haveOther_ = true;
  }
  sawFirst_ = sawOther_ = false;
  if (!haveOther_) return;
  const bool firstGone = now - firstSeenMs_ >= kSilenceMs;
  const bool otherGone = now - otherSeenMs_ >= kSilenceMs;
  if (!firstGone && !otherGone) {
    if (twoSenders_.start()) {
      cldiag::Say("records from two senders on %s: %s and %s; run one server only, or the clients "
                  "flicker between them",
                  where_.c_str(), text(first_).c_str(), text(other_).c_str());
    }
    return;
  }
  // One of them has stopped; the one that goes on is followed from now on.
  if (firstGone && !otherGone) {
    first_ = other_;
    firstSeenMs_ = otherSeenMs_;
  }
  haveOther_ = false;
  if (twoSenders_.end()) {
    cldiag::Say("records from one sender again on %s: %s", where_.c_str(), text(first_).c_str());
  }
}

void networkManager::watchRecords(bool got) {
  const int64_t now = clockMs();
  if (got || twoSenders_.on()) watchSenders(now);
  if (got) {
    if (silence_.end()) {
      cldiag::Say("records again on %s from %s, after %.1f s without", where_.c_str(),
                  text(first_).c_str(), static_cast<double>(now - lastRecordMs_) / 1000.0);
    }
    gotRecords_ = true;
    lastRecordMs_ = now;
    return;
  }
  if (now - lastRecordMs_ < kSilenceMs) return;
  if (gotRecords_ && silence_.start()) {
    cldiag::Say("no record for 2.5 s on %s (the last came from %s); the window keeps the last "
                "colour. Is the server running, is the network up?",
                where_.c_str(), text(first_).c_str());
  }
  // A membership can be lost while the network goes away (an interface deleted and made
  // again, an address taken away); renewing it costs nothing while nothing comes.
  if (now >= nextRenewMs_) {
    udpManager.RenewMembership(ip.c_str());
    nextRenewMs_ = now + kRenewEveryMs;
  }
}

void networkManager::drain() {
  networkPacket last;
  bool got = false;
  // While the socket is not open the first receive is the frame's bind attempt.
  for (int reads = 0; (!connected || reads < drainLimit) && receive(&last); ++reads) {
    got = true;
  }
  if (connected) watchRecords(got);
  if (!got) return;
  if (!quiet) std::printf("got a packet ! %i %i %i \n", last.red, last.green, last.blue);
  std::memcpy(&packet, &last, sizeof packet);
  ofBackground(packet.red, packet.green, packet.blue);
}

void networkManager::loadIdSettings() {
  SettingsFile settings;
  const bool roleLoaded = settings.loadFile(kRoleFile);
  amServer = settings.getValue("params:amServer", 0, 0) != 0;
  Findings found;
  CheckRole(settings, roleLoaded, &found);

  const bool networkLoaded = settings.loadFile(kNetworkFile);
  ip = settings.getValue("params:network:ip", std::string("0.0.0.0"), 0);
  // Out-of-range ports wrap: 70000 becomes 4464, -1 becomes 65535.
  portNum = static_cast<uint16_t>(settings.getValue("params:network:port", 0, 0));
  multicastInterface = settings.getValue("params:network:interface", std::string(""), 0);
  CheckNetwork(settings, networkLoaded, roleLoaded, ip, portNum, multicastInterface, &found);
  clnet::Ipv4Address group;
  groupUsable_ = clnet::ParseIPv4(ip.c_str(), &group);
  where_ = ip + ":" + std::to_string(portNum);

  std::printf("--------------------------------------------------\n");
  std::printf("loaded multicast network settings:\n");
  std::printf("multicast IP address:\n");
  std::printf("%s\n", ip.c_str());
  std::printf("portNum:\n");
  std::printf("%u\n", static_cast<unsigned>(portNum));
  if (!multicastInterface.empty()) {
    std::printf("multicast interface:\n");
    std::printf("%s\n", multicastInterface.c_str());
  }
  std::printf(amServer ? "I am the SERVER\n" : "I am the CLIENT\n");
  std::printf("--------------------------------------------------\n");
  // The status lines that follow may come much later; a piped console should see the
  // banner now.
  std::fflush(stdout);
  for (const std::string& line : found) cldiag::Say("%s", line.c_str());
}
