#include "networkManager.h"

#include <cstdio>
#include <cstring>

#include "linkSettings.h"
#include "linkSocket.h"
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
  if (options.backup && options.backup->setup(*this)) return;
  if (amServer) {
    connect();
  } else {
    bind();
  }
}

void networkManager::update() {
  if (options.backup && amServer) {
    // A backup reads as a client does; standing by, it paints what it reads.
    drain();
    options.backup->frame(*this);
    return;
  }
  if (amServer) {
    broadcast(packet);
  } else {
    drain();
  }
}

void networkManager::open(cllink::SocketPlan plan) {
  // The first attempt takes the socket made with the manager, as its owner may have set it
  // up; every later one a fresh socket.
  plan.fresh = opening_.attempted;
  opening_.attempted = true;
  const cllink::OpenResult result = cllink::OpenLinkSocket(&udpManager, plan);
  connected = result.open;
  watchOpen(result);
}

void networkManager::watchOpen(const cllink::OpenResult& result) {
  const char* role = amServer ? "server" : "client";
  if (result.open) {
    if (opening_.failing.end()) {
      cldiag::Say("the %s's socket is open on %s, after %llu failed attempts", role, opening_.where.c_str(),
                  static_cast<unsigned long long>(opening_.failedAttempts));
    }
    return;
  }
  ++opening_.failedAttempts;
  opening_.last = result;
  if (!opening_.failing.start()) return;
  cldiag::Say("the %s %s; it tries again every frame", role,
              cllink::CannotOpen(result, opening_.where, choices.multicastInterface).c_str());
}

bool networkManager::readGroup() {
  // `ip` is the group an attempt is for, however it was set; it is read again only when it
  // changed since (loadIdSettings hands over the reader's address with its text).
  if (ip != opening_.groupText) {
    opening_.groupRead = clnet::ParseIPv4Classic(ip.c_str(), &opening_.group);
    opening_.groupText = ip;
  }
  return opening_.groupRead;
}

void networkManager::connect() {
  // A group that is no address cannot work, and loadIdSettings has said why; a host name is
  // never looked up, which could stall the frame for as long as the resolver takes.
  if (!readGroup()) return;
  cllink::SocketPlan plan;
  plan.use = cllink::SocketUse::kSendToGroup;
  plan.group = opening_.group;
  plan.port = portNum;
  plan.card = choices.multicastInterface.c_str();
  open(plan);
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
  const bool sayTrying = !options.quiet || !opening_.bindTried;
  opening_.bindTried = true;
  // The room that takes this line takes BindMcast's "can't bind to port \n" after it too;
  // after a dropped line that one is written as always, and may wait.
  if (sayTrying && client_.frameLines.admit(clapp::StandardOutputTakesLine(), options.clockMs)) {
    std::printf("---------- trying to bind --------- \n");
    std::fflush(stdout);
  }
  if (!readGroup()) return;
  client_.onlyServer = !choices.serverAddress.empty() && clnet::ParseIPv4(choices.serverAddress.c_str(), &client_.server);
  cllink::SocketPlan plan;
  plan.group = opening_.group;
  plan.port = portNum;
  plan.card = choices.multicastInterface.c_str();
  plan.source = client_.onlyServer ? choices.serverAddress.c_str() : "";
  plan.sayBindFailure = sayTrying;
  open(plan);
  if (connected) {
    std::printf("bound \n");
    if (client_.onlyServer && !client_.filterTold) {
      client_.filterTold = true;
      cldiag::Say(udpManager.SourceJoined()
                      ? "only records from the server %s are applied on %s; the system delivers none "
                        "from other senders"
                      : "only records from the server %s are applied on %s; this system cannot ask for "
                        "one sender's records, so the client ignores the others itself",
                  choices.serverAddress.c_str(), opening_.where.c_str());
    }
    const int queueBytes = udpManager.GetReceiveBufferSize();
    client_.drainLimit = queueBytes / kQueuedBytesPerDatagram + 1;
    if (client_.drainLimit < kMinDrainLimit) client_.drainLimit = kMinDrainLimit;
    client_.lastRecordMs = options.clockMs();
    client_.nextRenewMs = client_.lastRecordMs + kSilenceMs;
  }
  udpManager.SetTimeoutReceive(0);
}

void networkManager::broadcast(networkPacket record) {
  clrecord::EncodeRecord(record, bytesOf(sendBuffer));
  if (!connected) {
    connect();
    return;
  }
  if (keyed.refused()) return;  // a key that cannot be used: nothing goes out
  // The server's own count of records sent, so that a capture or a monitor can tell loss
  // and reordering; receivers never read these bytes.
  clrecord::StoreCounter(bytesOf(sendBuffer), server_.recordsSent++);
  const clapp::keyedLink::Outgoing out = keyed.seal(sendBuffer);
  const int sent = udpManager.Send(out.data, out.size);
  if (sent == out.size && !server_.sends.watching()) return;
  server_.sends.sent(sent, options.clockMs(), opening_.where);
  // The chosen card is held by its index, which dies with the interface: one made again
  // with the same address is found only by choosing it anew. Cheap, so every failing frame
  // does it, after the failure was told (a refusal here changes clnet::LastFailure()).
  if (sent == ofxUDPManager::kFailed && !choices.multicastInterface.empty()) {
    udpManager.SetMulticastInterface(choices.multicastInterface.c_str());
  }
}

bool networkManager::receive(networkPacket* out) { return take(out) == Take::kRecord; }

networkManager::Take networkManager::take(networkPacket* out) {
  if (!connected) {
    bind();
    return Take::kNone;
  }
  char buffer[clkey::kKeyedSize];
  int got = options.receiveThrough ? options.receiveThrough(&udpManager, buffer, keyed.receiveSize())
                                   : udpManager.Receive(buffer, keyed.receiveSize());
  // Nothing waiting, or a receive that failed: the drain ends. Any datagram taken, a
  // record or not, leaves its sender in m_remoteAddr.
  if (got < 0 && (got != ofxUDPManager::kFailed || !udpManager.ReceiveWasTooLong())) return Take::kNone;
  // Datagrams sent straight to the port reach the socket whatever its membership.
  if (client_.onlyServer && udpManager.m_remoteAddr.address != client_.server) {
    client_.ignored.ignored(udpManager.m_remoteAddr);
    return Take::kIgnored;
  }
  const bool backup = options.backup && amServer && got > 0;
  if (backup && options.backup->own(udpManager.m_remoteAddr)) return Take::kIgnored;
  // With a key, only what it admits is a record, and the record leads the datagram; a
  // backup hears only such records, so that no forger holds it back.
  if (got > 0 && keyed.named()) {
    if (!keyed.admit(bytesOf(buffer), got, udpManager.m_remoteAddr, options.clockMs())) return Take::kIgnored;
    got = static_cast<int>(clrecord::kRecordSize);
  }
  // Records of a backup that yields to this one are not applied.
  if (backup && !options.backup->heard(udpManager.m_remoteAddr)) return Take::kIgnored;
  // Empty or overlong: dropped, and the records behind it are still this frame's.
  if (!clrecord::RecordFromDatagram(bytesOf(buffer), got, out)) return Take::kDropped;
  client_.senders.record(udpManager.m_remoteAddr);
  countGaps(udpManager.m_remoteAddr, clrecord::Counter(*out));
  ++client_.recordsTaken;
  return Take::kRecord;
}

void networkManager::countGaps(const clnet::Endpoint& from, uint32_t counter) {
  if (!client_.senders.follows(from)) return;
  if (client_.haveCounter && from == client_.counterFrom) {
    // Unsigned differences, so that the server's counter may wrap.
    const uint32_t ahead = counter - client_.nextCounter;
    if (ahead < 0x80000000u) {
      client_.recordsLost += ahead;
    } else if (client_.nextCounter - counter <= kReorderedBy + 1) {
      return;
    }
  }
  client_.haveCounter = true;
  client_.counterFrom = from;
  client_.nextCounter = counter + 1;
}

clstatus::State networkManager::statusState(int64_t now) const {
  using clstatus::State;
  if (amServer) {
    return connected && !server_.sends.failing() && !server_.sends.queueFull() && !keyed.refused()
               ? State::sending
               : State::sendFailing;
  }
  if (!connected) return State::cannotJoin;
  if (!client_.gotRecords) return State::neverReceived;
  return now - client_.lastRecordMs >= kSilenceMs ? State::noRecord : State::following;
}

std::string networkManager::statusDetail() const {
  const char* role = amServer ? "server" : "client";
  if (!connected) {
    if (!opening_.groupRead) return "the group '" + ip + "' is no IPv4 address";
    if (!opening_.attempted) return "";
    if (!opening_.last.cardFound) return cllink::WhyNotOpen(opening_.last, choices.multicastInterface);
    return std::string("the ") + role + " " + cllink::CannotOpen(opening_.last, opening_.where, choices.multicastInterface);
  }
  if (!amServer) return "";
  if (keyed.refused()) return "the key file cannot be used: no record is sent";
  if (server_.sends.failing()) return "records cannot be sent to " + opening_.where + " (" + server_.sends.reason() + ")";
  if (server_.sends.queueFull()) return "the send queue is full: records to " + opening_.where + " are dropped";
  return "";
}

double networkManager::silentSeconds(int64_t now) const {
  if (amServer || !connected) return 0;
  return static_cast<double>(now - client_.lastRecordMs) / 1000.0;
}

void networkManager::watchRecords(bool got) {
  const int64_t now = options.clockMs();
  if (got || client_.senders.two()) client_.senders.frame(now, opening_.where);
  if (got) {
    if (client_.silence.end()) {
      cldiag::Say("records again on %s from %s, after %.1f s without", opening_.where.c_str(),
                  client_.senders.followed().c_str(), static_cast<double>(now - client_.lastRecordMs) / 1000.0);
    }
    client_.gotRecords = true;
    client_.lastRecordMs = now;
    return;
  }
  if (now - client_.lastRecordMs < kSilenceMs) return;
  if (client_.gotRecords && client_.silence.start()) {
    cldiag::Say("no record for 2.5 s on %s (the last came from %s); the window keeps the last "
                "colour. Is the server running, is the network up?",
                opening_.where.c_str(), client_.senders.followed().c_str());
  }
  // A membership can be lost while the network goes away (an interface deleted and made
  // again, an address taken away); renewing it costs nothing while nothing comes.
  if (now >= client_.nextRenewMs) {
    udpManager.RenewMembership(opening_.group);
    client_.nextRenewMs = now + kRenewEveryMs;
  }
}

void networkManager::drain() {
  networkPacket last;
  bool got = false;
  // While the socket is not open the first receive is the frame's bind attempt. An
  // ignored record or a datagram that is no record counts as a read and the drain goes on
  // to the records behind it, so that a stream of junk cannot hold the screen back.
  const int limit = drainLimit();
  for (int reads = 0; !connected || reads < limit; ++reads) {
    const Take taken = take(&last);
    if (taken == Take::kNone) break;
    if (taken == Take::kRecord) got = true;
  }
  if (connected) {
    watchRecords(got);
    if (client_.ignored.watching()) client_.ignored.frame(options.clockMs(), choices.serverAddress);
    if (keyed.watching()) keyed.frame(options.clockMs(), opening_.where);
  }
  if (!got) return;
  if (!options.quiet && client_.frameLines.admit(clapp::StandardOutputTakesLine(), options.clockMs)) {
    std::printf("got a packet ! %i %i %i \n", last.red, last.green, last.blue);
    std::fflush(stdout);
  }
  std::memcpy(&packet, &last, sizeof packet);
  ofBackground(packet.red, packet.green, packet.blue);
}

void networkManager::loadIdSettings() {
  const cllink::LinkReading reading = cllink::ReadLinkSettings(options.overrides);
  const cllink::LinkSettings& link = reading.settings;
  amServer = link.amServer;
  ip = link.ip;
  // The reader's address travels on with the text it was read from.
  opening_.groupText = link.ip;
  opening_.group = link.group;
  opening_.groupRead = link.groupIsAddress;
  portNum = link.portNum;
  choices.multicastInterface = link.interfaceText;
  choices.serverAddress = !options.serverOverride.empty() ? options.serverOverride : link.serverIsAddress ? link.serverText : std::string();
  opening_.where = cllink::Where(link);

  std::printf("--------------------------------------------------\n");
  std::printf("loaded multicast network settings:\n");
  std::printf("multicast IP address:\n");
  std::printf("%s\n", ip.c_str());
  std::printf("portNum:\n");
  std::printf("%u\n", static_cast<unsigned>(portNum));
  if (!choices.multicastInterface.empty()) {
    std::printf("multicast interface:\n");
    std::printf("%s\n", choices.multicastInterface.c_str());
  }
  std::printf(amServer ? "I am the SERVER\n" : "I am the CLIENT\n");
  std::printf("--------------------------------------------------\n");
  // The status lines that follow may come much later; a piped console should see the
  // banner now.
  std::fflush(stdout);
  for (const std::string& line : reading.problems) cldiag::Say("%s", line.c_str());
  for (const std::string& line : reading.notes) cldiag::Say("%s", line.c_str());
  keyed.load(link);
  choices.settingsProblems = reading.problems;
}

std::string networkManager::groupInEffect() const {
  return opening_.groupRead && ip == opening_.groupText ? cllink::DottedDecimal(opening_.group) : ip;
}
