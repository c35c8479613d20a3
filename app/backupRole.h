// The rules of a backup server, apart from any socket or clock: a server that stands by
// while another server's records come (painting them as a client does) and sends only
// after none has come for its hold time.
//
// Which records come from which kind of server needs nothing on the wire. A server sends
// from the group's own port (its socket binds that port), a backup from a port of its own
// that the system picks. So a record whose source port is the group's comes from a server
// that never yields (the primary): every backup stands by for it at once, whatever its
// address. A record from any other port comes from a backup.
//
// The order among backups:
//  - a backup never takes over while it hears another server, backups included: the one
//    with the shortest hold takes over first and the others keep standing by;
//  - two backups that take over before either heard the other (equal holds, the same
//    frame) keep the lower source address (then port): the other stands by as soon as it
//    reads a record of the lower one, within a frame or two.
// The order is fixed by what a technician sets and sees (the hold and the address), and
// asks nothing of clients or of the records' reserved bytes.
#pragma once

#include <cstdint>

#include "socket_platform.h"

namespace clbackup {

constexpr int64_t kDefaultHoldMs = 250;  // --backup without a value
constexpr int64_t kLeastHoldMs = 10;     // --backup=MS bounds
constexpr int64_t kMostHoldMs = 60000;

enum class backupState { standingBy, sending };

class backupRole {
 public:
  // A record read in a frame came, at the earliest, just after the previous frame's reading:
  // its time is put half-way between the two readings, but never more than this before the
  // later one (a frame that came late after a stall says little of when a record came).
  static constexpr int64_t kMaxEarlyMs = 20;

  // `holdMs`: how long without another server's record before taking over. `groupPort`:
  // the group's port, the source port of every primary's records.
  backupRole(int64_t holdMs, uint16_t groupPort) : holdMs_(holdMs), groupPort_(groupPort) {}

  // The source of this backup's own records, which come back to its own listening socket
  // and never count as another server's. An address of 0.0.0.0 (not known: no route to
  // the group) matches by the port alone.
  void setSelf(const clnet::Endpoint& self) { self_ = self; }
  const clnet::Endpoint& self() const { return self_; }

  // A record read in this frame, from `from`. True when it is another server's record and
  // the instance applies it: standing by, any other server's; sending, a primary's or a
  // backup's that ranks before this one, and the backup stands by from now on. False for
  // its own records and, while sending, for a backup that ranks after it (that one yields).
  bool heard(const clnet::Endpoint& from);

  // The end of the frame's reading at `now` (ms of one steady clock); `listening`: the
  // socket that hears the group is open. True when this frame sends: while sending, and in
  // the frame that takes over. Takes over only while listening, in a frame that read no
  // other server's record, `holdMs` after the last one (or after listening began).
  bool frame(int64_t now, bool listening);

  backupState state() const { return state_; }
  bool sending() const { return state_ == backupState::sending; }
  int64_t holdMs() const { return holdMs_; }
  // The other server heard last, and whether any was; whether it was a primary.
  const clnet::Endpoint& lastFrom() const { return lastFrom_; }
  bool heardAny() const { return heardAny_; }
  bool isPrimary(const clnet::Endpoint& from) const { return from.port == groupPort_; }
  bool isOwn(const clnet::Endpoint& from) const;

  // Whether backup `a` ranks before backup `b`: the lower address, then the lower port.
  static bool RanksBefore(const clnet::Endpoint& a, const clnet::Endpoint& b) {
    const uint32_t x = a.address.HostOrder(), y = b.address.HostOrder();
    return x != y ? x < y : a.port < b.port;
  }

 private:
  int64_t holdMs_;
  uint16_t groupPort_;
  clnet::Endpoint self_;
  backupState state_ = backupState::standingBy;
  bool listening_ = false;
  int64_t listeningSinceMs_ = 0;
  bool heardThisFrame_ = false;
  bool heardAny_ = false;
  clnet::Endpoint lastFrom_;
  int64_t lastHeardMs_ = 0;
  bool framed_ = false;  // a frame has ended before: previousFrameMs_ holds its time
  int64_t previousFrameMs_ = 0;
};

}  // namespace clbackup
