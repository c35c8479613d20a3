#include "backupServer.h"

#include <cstdio>

#include "diagnostics.h"
#include "networkManager.h"
#include "networkPacket.h"

namespace clbackup {

bool backupServer::setup(networkManager& link) {
  if (!link.amServer) {
    cldiag::Say("--backup is for a server; this client ignores it");
    return false;
  }
  role_ = backupRole(holdMs_, link.portNum);
  where_ = link.ip + ":" + std::to_string(link.portNum);
  // A backup must hear every other server, the other backups among them.
  link.choices.serverAddress.clear();
  openSender(link);
  link.bind();
  std::fflush(stdout);
  return true;
}

void backupServer::openSender(const networkManager& link) {
  bool cardOk = true;
  if (trySender(link, &cardOk)) {
    std::printf("conneted \n");
    std::fflush(stdout);
    if (senderFailing_.end()) cldiag::Say("the backup server's sending socket is open on %s", where_.c_str());
    return;
  }
  if (!senderFailing_.start()) return;
  if (!cardOk) {
    cldiag::Say("the backup server cannot open its sending socket on %s: no network card of this machine has the "
                "address %s (see ip -4 addr); it tries again in each frame it has to send",
                where_.c_str(), link.choices.multicastInterface.c_str());
  } else {
    cldiag::Say("the backup server cannot open its sending socket on %s (%s); it tries again in each frame it has "
                "to send",
                where_.c_str(), clnet::LastFailure());
  }
}

bool backupServer::trySender(const networkManager& link, bool* cardOk) {
  // As the link's own sockets: a socket that failed half-way is replaced, not retried.
  if (senderTried_) sender_.Close();
  senderTried_ = true;
  sender_.Create();
  clnet::Ipv4Address group;
  // A group that is no address: the link's reader has said why, and its socket fails too.
  if (!clnet::ParseIPv4Classic(link.ip.c_str(), &group)) return false;
  *cardOk = link.choices.multicastInterface.empty() || sender_.SetMulticastInterface(link.choices.multicastInterface.c_str());
  clnet::Endpoint local;
  // Port 0: the system picks one, never the group's while the listening socket holds that;
  // checked all the same, since a record from the group's port would pass for a primary's.
  if (!*cardOk || !sender_.Bind(0) || !clnet::LocalEndpoint(sender_.m_sock, &local) || local.port == link.portNum) {
    return false;
  }
  sender_.SetTTL(1);
  sender_.m_remoteAddr = clnet::Endpoint{group, link.portNum};
  // As the server's sends: never wait, and keep what waits behind a slow link short.
  sender_.SetTimeoutSend(0);
  sender_.KeepSendQueueShort();
  senderPort_ = local.port;
  senderOpen_ = true;
  findSelf(link);
  return true;
}

void backupServer::findSelf(const networkManager& link) {
  // The address the system sends from toward the group, asked of a socket of its own that
  // sends nothing; the own records that come back carry it.
  clnet::Endpoint self{clnet::Ipv4Address::Any(), senderPort_};
  clnet::Ipv4Address group;
  const clnet::SocketHandle probe = clnet::OpenUdpSocket();
  if (probe != clnet::kInvalidSocket && clnet::ParseIPv4Classic(link.ip.c_str(), &group)) {
    clnet::Ipv4Address card;
    if (!link.choices.multicastInterface.empty() && clnet::ParseIPv4Classic(link.choices.multicastInterface.c_str(), &card)) {
      clnet::SetMulticastInterface(probe, card);
    }
    clnet::Endpoint local;
    if (clnet::ConnectSocket(probe, clnet::Endpoint{group, link.portNum}) && clnet::LocalEndpoint(probe, &local)) {
      self.address = local.address;
    }
  }
  if (probe != clnet::kInvalidSocket) clnet::CloseSocket(probe);
  role_.setSelf(self);
}

void backupServer::send(networkManager& link, int64_t now) {
  // As a server's: the frame in which the socket opens sends nothing.
  if (!senderOpen_) {
    openSender(link);
    return;
  }
  if (link.keyed.refused()) return;  // a key that cannot be used: nothing goes out
  unsigned char bytes[clrecord::kRecordSize];
  clrecord::EncodeRecord(link.packet, bytes);
  clrecord::StoreCounter(bytes, link.server_.recordsSent++);
  // With a key, the backup's records are keyed as a server's are.
  const clapp::keyedLink::Outgoing out = link.keyed.seal(reinterpret_cast<const char*>(bytes));
  const int sent = sender_.Send(out.data, out.size);
  if (sent == out.size && !sends_.watching()) return;
  sends_.sent(sent, now, where_);
  if (sent == ofxUDPManager::kFailed && !link.choices.multicastInterface.empty()) {
    sender_.SetMulticastInterface(link.choices.multicastInterface.c_str());
  }
}

void backupServer::tell() {
  const std::string from = cldiag::senderWatch::Text(role_.lastFrom());
  if (role_.sending()) {
    if (role_.heardAny()) {
      cldiag::Say("the backup server takes over on %s: no record from another server for %lld ms (the last came "
                  "from %s)",
                  where_.c_str(), static_cast<long long>(holdMs_), from.c_str());
    } else {
      cldiag::Say("the backup server takes over on %s: no record from another server for %lld ms since it "
                  "started listening",
                  where_.c_str(), static_cast<long long>(holdMs_));
    }
    return;
  }
  if (role_.isPrimary(role_.lastFrom())) {
    cldiag::Say("the backup server stands by again on %s: records from the server %s", where_.c_str(), from.c_str());
  } else {
    cldiag::Say("the backup server stands by again on %s: records from the backup server %s, which ranks before it",
                where_.c_str(), from.c_str());
  }
}

void backupServer::frame(networkManager& link) {
  const int64_t now = link.now();
  const bool sends = role_.frame(now, link.connected);
  // The drain may have stood it by already; what was told is the state of the last frame.
  if (role_.sending() != toldSending_) {
    toldSending_ = role_.sending();
    if (toldSending_ && senderOpen_) findSelf(link);  // its address may have changed since
    tell();
  }
  if (sends) send(link, now);
}

}  // namespace clbackup
