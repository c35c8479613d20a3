#include "networkManager.h"

#include <cstdio>
#include <cstring>

#include "linkSettings.h"
#include "ofGraphics.h"
#include "streams_platform.h"

namespace {

// Every queued datagram costs the receive buffer far more than 256 bytes of bookkeeping, so
// a queue can never hold more datagrams than this many reads take in: a frame still reads
// all that was waiting when it began, while senders that outpace the reads cannot keep
// the frame from ending.
constexpr int kQueuedBytesPerDatagram = 256;
constexpr int kMinDrainLimit = 64;

unsigned char* bytesOf(char* buffer) { return reinterpret_cast<unsigned char*>(buffer); }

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
  interfaceFound_ = interfaceOk;
  std::snprintf(openFailure_, sizeof openFailure_, "%s", clnet::LastFailure());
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

bool networkManager::readGroup() {
  // `ip` is read at every attempt: it is the group the attempt is for, however it was set.
  groupRead_ = clnet::ParseIPv4Classic(ip.c_str(), &group_);
  return groupRead_;
}

void networkManager::connect() {
  // A group that is no address cannot work, and loadIdSettings has said why; a host name is
  // never looked up, which could stall the frame for as long as the resolver takes.
  if (!readGroup()) return;
  startAttempt();
  const bool interfaceOk =
      multicastInterface.empty() || udpManager.SetMulticastInterface(multicastInterface.c_str());
  connected = udpManager.ConnectMcast(group_, portNum);
  watchOpen(connected, interfaceOk);
  if (connected) {
    // A record the socket cannot take at once is stale a frame later: never wait for room.
    // A short queue keeps what waits behind a slow link to a few records, and local errors
    // make the records its interface drops count as not taken.
    udpManager.SetTimeoutSend(0);
    udpManager.KeepSendQueueShort();
    std::printf("conneted \n");
  }
}

void networkManager::bind() {
  // A quiet client retrying for days (no network, no configuration) would otherwise fill
  // a journal with a line per frame.
  const bool sayTrying = !quiet || !bindTried_;
  bindTried_ = true;
  // The room that takes this line takes BindMcast's "can't bind to port \n" after it too;
  // after a dropped line that one is written as always, and may wait.
  if (sayTrying && frameLines_.admit(clapp::StandardOutputTakesLine(), clockMs)) {
    std::printf("---------- trying to bind --------- \n");
    std::fflush(stdout);
  }
  if (!readGroup()) return;
  startAttempt();
  udpManager.SetBindFailureLine(sayTrying);
  // Its result shows in BindMcast's: a choice that cannot work fails the join.
  const bool interfaceOk =
      multicastInterface.empty() || udpManager.SetMulticastInterface(multicastInterface.c_str());
  onlyServer_ = !serverAddress.empty() && clnet::ParseIPv4(serverAddress.c_str(), &server_);
  udpManager.SetSourceFilter(onlyServer_ ? serverAddress.c_str() : nullptr);
  connected = udpManager.BindMcast(group_, portNum);
  watchOpen(connected, interfaceOk);
  if (connected) {
    std::printf("bound \n");
    if (onlyServer_ && !filterTold_) {
      filterTold_ = true;
      cldiag::Say(udpManager.SourceJoined()
                      ? "only records from the server %s are applied on %s; the system delivers none "
                        "from other senders"
                      : "only records from the server %s are applied on %s; this system cannot ask for "
                        "one sender's records, so the client ignores the others itself",
                  serverAddress.c_str(), where_.c_str());
    }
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
  if (sent == static_cast<int>(sizeof sendBuffer) && !sends_.watching()) return;
  sends_.sent(sent, clockMs(), where_);
  // The chosen card is held by its index, which dies with the interface: one made again
  // with the same address is found only by choosing it anew. Cheap, so every failing frame
  // does it, after the failure was told (a refusal here changes clnet::LastFailure()).
  if (sent == ofxUDPManager::kFailed && !multicastInterface.empty()) {
    udpManager.SetMulticastInterface(multicastInterface.c_str());
  }
}

bool networkManager::receive(networkPacket* out) { return take(out) == Take::kRecord; }

networkManager::Take networkManager::take(networkPacket* out) {
  if (!connected) {
    bind();
    return Take::kNone;
  }
  char buffer[clrecord::kRecordSize];
  const int got = udpManager.Receive(buffer, sizeof buffer);
  // Datagrams sent straight to the port reach the socket whatever its membership.
  if (onlyServer_ && got > 0 && udpManager.m_remoteAddr.address != server_) {
    ignored_.ignored(udpManager.m_remoteAddr);
    return Take::kIgnored;
  }
  if (!clrecord::RecordFromDatagram(bytesOf(buffer), got, out)) return Take::kNone;
  senders_.record(udpManager.m_remoteAddr);
  countGaps(udpManager.m_remoteAddr, clrecord::Counter(*out));
  ++recordsTaken;
  return Take::kRecord;
}

void networkManager::countGaps(const clnet::Endpoint& from, uint32_t counter) {
  if (!senders_.follows(from)) return;
  if (haveCounter_ && from == counterFrom_) {
    // Unsigned differences, so that the server's counter may wrap.
    const uint32_t ahead = counter - nextCounter_;
    if (ahead < 0x80000000u) {
      recordsLost += ahead;
    } else if (nextCounter_ - counter <= kReorderedBy + 1) {
      return;
    }
  }
  haveCounter_ = true;
  counterFrom_ = from;
  nextCounter_ = counter + 1;
}

clstatus::State networkManager::statusState(int64_t now) const {
  using clstatus::State;
  if (amServer) {
    return connected && !sends_.failing() && !sends_.queueFull() ? State::sending : State::sendFailing;
  }
  if (!connected) return State::cannotJoin;
  if (!gotRecords_) return State::neverReceived;
  return now - lastRecordMs_ >= kSilenceMs ? State::noRecord : State::following;
}

std::string networkManager::statusDetail() const {
  const char* role = amServer ? "server" : "client";
  if (!connected) {
    if (!groupRead_) return "the group '" + ip + "' is no IPv4 address";
    if (!attempted_) return "";
    if (!interfaceFound_) return "no network card of this machine has the address " + multicastInterface;
    return std::string("the ") + role + " cannot open its socket on " + where_ + " (" + openFailure_ + ")";
  }
  if (!amServer) return "";
  if (sends_.failing()) return "records cannot be sent to " + where_ + " (" + sends_.reason() + ")";
  if (sends_.queueFull()) return "the send queue is full: records to " + where_ + " are dropped";
  return "";
}

double networkManager::silentSeconds(int64_t now) const {
  if (amServer || !connected) return 0;
  return static_cast<double>(now - lastRecordMs_) / 1000.0;
}

void networkManager::watchRecords(bool got) {
  const int64_t now = clockMs();
  if (got || senders_.two()) senders_.frame(now, where_);
  if (got) {
    if (silence_.end()) {
      cldiag::Say("records again on %s from %s, after %.1f s without", where_.c_str(),
                  senders_.followed().c_str(), static_cast<double>(now - lastRecordMs_) / 1000.0);
    }
    gotRecords_ = true;
    lastRecordMs_ = now;
    return;
  }
  if (now - lastRecordMs_ < kSilenceMs) return;
  if (gotRecords_ && silence_.start()) {
    cldiag::Say("no record for 2.5 s on %s (the last came from %s); the window keeps the last "
                "colour. Is the server running, is the network up?",
                where_.c_str(), senders_.followed().c_str());
  }
  // A membership can be lost while the network goes away (an interface deleted and made
  // again, an address taken away); renewing it costs nothing while nothing comes.
  if (now >= nextRenewMs_) {
    udpManager.RenewMembership(group_);
    nextRenewMs_ = now + kRenewEveryMs;
  }
}

void networkManager::drain() {
  networkPacket last;
  bool got = false;
  // While the socket is not open the first receive is the frame's bind attempt. An
  // ignored record counts as a read and the drain goes on to the records behind it.
  for (int reads = 0; !connected || reads < drainLimit; ++reads) {
    const Take taken = take(&last);
    if (taken == Take::kNone) break;
    if (taken == Take::kRecord) got = true;
  }
  if (connected) {
    watchRecords(got);
    if (ignored_.watching()) ignored_.frame(clockMs(), serverAddress);
  }
  if (!got) return;
  if (!quiet && frameLines_.admit(clapp::StandardOutputTakesLine(), clockMs)) {
    std::printf("got a packet ! %i %i %i \n", last.red, last.green, last.blue);
    std::fflush(stdout);
  }
  std::memcpy(&packet, &last, sizeof packet);
  ofBackground(packet.red, packet.green, packet.blue);
}

void networkManager::loadIdSettings() {
  const cllink::LinkReading reading = cllink::ReadLinkSettings(overrides);
  const cllink::LinkSettings& link = reading.settings;
  amServer = link.amServer;
  ip = link.ip;
  portNum = link.portNum;
  multicastInterface = link.interfaceText;
  serverAddress = !serverOverride.empty() ? serverOverride : link.serverIsAddress ? link.serverText : std::string();
  where_ = cllink::Where(link);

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
  for (const std::string& line : reading.problems) cldiag::Say("%s", line.c_str());
  settingsProblems = reading.problems;
}
