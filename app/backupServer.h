// --backup: a server that stands by while another server sends (backupRole.h has the
// rules), tied to the colour link manager. The manager's socket listens as a client's
// does; the records go out from a socket of the backup's own, bound to a port the system
// picks, so that every receiver can tell them from a primary's.
//
// Standard output, predictable whatever happens on the network: the banner ("I am the
// SERVER"), "conneted \n" when the sending socket opens, then the client's lines for the
// listening socket ("---------- trying to bind --------- \n", "bound \n"), and
// "got a packet ! R G B \n" in the frames that stand by and read records (none with
// --quiet). While it sends it prints nothing more, as a server. Its listening socket
// drains in every frame, sending or not: its own records are read and never applied.
//
// Standard error, once each time it happens (cldiag::Say):
//   "the backup server takes over on GROUP:PORT: no record from another server for N ms
//    (the last came from ADDRESS:PORT)"            (or "... since it started listening")
//   "the backup server stands by again on GROUP:PORT: records from the server ADDRESS:PORT"
//    (or "... from the backup server ADDRESS:PORT, which ranks before it")
//   "--backup is for a server; this client ignores it"
//   "the backup server cannot open its sending socket on GROUP:PORT (WHY); it tries again
//    in each frame it has to send", and "the backup server's sending socket is open on
//    GROUP:PORT" once it opens
// and, for its sends, the server's lines (cldiag::sendWatch).
#pragma once

#include <cstdint>
#include <string>

#include "backupRole.h"
#include "diagnostics.h"
#include "linkWatch.h"
#include "ofxUDPManager.h"

class networkManager;

namespace clbackup {

class backupServer {
 public:
  explicit backupServer(int64_t holdMs = kDefaultHoldMs) : holdMs_(holdMs) {}
  backupServer(const backupServer&) = delete;
  backupServer& operator=(const backupServer&) = delete;

  // In the link's setup, once its settings are read. A server: opens the sending socket,
  // then the listening one (the link's bind, for records from every sender: a chosen
  // server plays no part on a backup), and returns true. A client: says that --backup is
  // for a server and returns false; the link goes on as a plain client.
  bool setup(networkManager& link);
  // The link's frame step, after its drain (which stands the backup by at a primary's
  // record, or at a backup's that ranks first, and applies it): takes over when the hold
  // has passed, and sends the link's `packet` while sending. Allocates nothing but what
  // it tells.
  void frame(networkManager& link);
  // The sender of a record the link's drain just took in; false: consume it unapplied
  // (its own, or a backup's that ranks after it while it sends).
  bool heard(const clnet::Endpoint& from) { return role_.heard(from); }
  // Its own records, back through its listening socket.
  bool own(const clnet::Endpoint& from) const { return role_.isOwn(from); }

  // What the status reports tell: standing by or sending, and, while sending, whether its
  // sends fail or are dropped (its own, not the link's: the link's socket only listens).
  backupState state() const { return role_.state(); }
  bool sending() const { return role_.sending(); }
  bool sendsFailing() const { return sends_.failing() || sends_.queueFull(); }
  int64_t holdMs() const { return holdMs_; }
  // The source of its own records (port 0 until the sending socket is open).
  const clnet::Endpoint& self() const { return role_.self(); }

 private:
  // One attempt to open the sending socket; `conneted` when it opens, and standard error
  // once when attempts start to fail and once when one succeeds again.
  void openSender(const networkManager& link);
  bool trySender(const networkManager& link, bool* cardOk);
  void findSelf(const networkManager& link);
  void send(networkManager& link, int64_t now);
  void tell();

  int64_t holdMs_;
  backupRole role_{kDefaultHoldMs, 0};
  std::string where_;  // "group:port"
  ofxUDPManager sender_;
  bool senderOpen_ = false;
  bool senderTried_ = false;
  cldiag::Latch senderFailing_;
  uint16_t senderPort_ = 0;
  cldiag::sendWatch sends_;
  bool toldSending_ = false;  // the state last told on standard error
};

}  // namespace clbackup
