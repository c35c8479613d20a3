#include "networkManager.h"

#include <cstdio>
#include <cstring>

#include "ofGraphics.h"
#include "ofxXmlSettings.h"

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

void networkManager::connect() {
  startAttempt();
  if (!multicastInterface.empty()) udpManager.SetMulticastInterface(multicastInterface.c_str());
  connected = udpManager.ConnectMcast(ip.c_str(), portNum);
  if (connected) std::printf("conneted \n");
}

void networkManager::bind() {
  std::printf("---------- trying to bind --------- \n");
  startAttempt();
  // Its result shows in BindMcast's: a choice that cannot work fails the join.
  if (!multicastInterface.empty()) udpManager.SetMulticastInterface(multicastInterface.c_str());
  connected = udpManager.BindMcast(ip.c_str(), portNum);
  if (connected) {
    std::printf("bound \n");
    const int queueBytes = udpManager.GetReceiveBufferSize();
    drainLimit = queueBytes / kQueuedBytesPerDatagram + 1;
    if (drainLimit < kMinDrainLimit) drainLimit = kMinDrainLimit;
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
  udpManager.Send(sendBuffer, sizeof sendBuffer);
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
  return true;
}

void networkManager::drain() {
  networkPacket last;
  bool got = false;
  // While the socket is not open the first receive is the frame's bind attempt.
  for (int reads = 0; (!connected || reads < drainLimit) && receive(&last); ++reads) {
    got = true;
  }
  if (!got) return;
  if (!quiet) std::printf("got a packet ! %i %i %i \n", last.red, last.green, last.blue);
  std::memcpy(&packet, &last, sizeof packet);
  ofBackground(packet.red, packet.green, packet.blue);
}

void networkManager::loadIdSettings() {
  ofxXmlSettings settings;
  settings.loadFile("configuration/networkId.xml");
  amServer = settings.getValue("params:amServer", 0, 0) != 0;

  settings.loadFile("configuration/networkSettings.xml");
  ip = settings.getValue("params:network:ip", std::string("0.0.0.0"), 0);
  // Out-of-range ports wrap: 70000 becomes 4464, -1 becomes 65535.
  portNum = static_cast<uint16_t>(settings.getValue("params:network:port", 0, 0));
  multicastInterface = settings.getValue("params:network:interface", std::string(""), 0);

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
}
