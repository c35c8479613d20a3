// The colour link's side of the room's key (linkKey.h): what the manager sends instead of the
// bare record when a key is set, which datagrams a keyed client may apply, and what it tells
// people about those it drops. Without a key named, every call leaves the link as it is: the
// bare 16-byte record goes out and every record is taken.
//
// A key that is named but cannot be used is said once on standard error, and the instance
// then sends and applies nothing: it never falls back to an open link.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "diagnostics.h"
#include "linkKey.h"
#include "linkSettings.h"
#include "networkPacket.h"
#include "socket_platform.h"

namespace clapp {

class keyedLink {
 public:
  // Reads the key that `link` names, if any, and says on standard error why when it is
  // refused. A server chooses its session here.
  void load(const cllink::LinkSettings& link);

  bool named() const { return named_; }           // a key is named, usable or not
  bool refused() const { return named_ && !usable_; }
  // The key read, for the status reports' tags; null without a usable key.
  const clkey::Key* key() const { return usable_ ? &key_ : nullptr; }

  // Server: the datagram to send for the record's wire bytes in `record`, and its size;
  // `record` itself without a key, nothing (size 0) when the key was refused (check
  // refused() first: nothing is to go out then).
  struct Outgoing {
    const char* data;
    int size;
  };
  Outgoing seal(const char* record);

  // Client: the receive buffer's size for one datagram (the bare record without a key).
  int receiveSize() const { return named_ ? static_cast<int>(clkey::kKeyedSize) : static_cast<int>(clrecord::kRecordSize); }
  // Client, a datagram of `length` (> 0) bytes from `from` at `now`: true when it may be
  // applied, its record then in its first kRecordSize bytes. False: dropped and counted,
  // and told, except another session's datagrams in their first hold time (a server
  // restarted, a backup taking over). Always true without a key.
  bool admit(const unsigned char* data, int length, const clnet::Endpoint& from, int64_t now);
  // True while there is something to tell at the end of a drain.
  bool watching() const { return saw_ || dropping_.on(); }
  // The end of a frame's drain at `now`, for the group `where`: tells when dropped
  // datagrams start, with the sender and why, and after cldiag::kQuietMs without one that
  // they stopped, with the count.
  void frame(int64_t now, const std::string& where);

  uint64_t dropped = 0;  // datagrams dropped by the key's rule, over the whole run

 private:
  bool named_ = false;
  bool usable_ = false;
  clkey::Key key_;
  std::unique_ptr<clkey::keyedSender> sender_;
  std::unique_ptr<clkey::keyedReceiver> receiver_;
  // The spell of drops being told.
  bool saw_ = false;            // in this frame's drain
  clnet::Endpoint last_;        // the last dropped datagram's sender
  clkey::Verdict why_ = clkey::Verdict::badTag;
  uint64_t spell_ = 0;          // dropped in the current spell
  int64_t lastMs_ = 0;
  cldiag::Latch dropping_;
  bool otherRun_ = false;       // datagrams of another session came lately
  int64_t otherSinceMs_ = 0;    // since when, without a pause of cldiag::kQuietMs
  int64_t lastOtherMs_ = 0;
  uint64_t otherBeside_ = 0;    // the session followed when they began
  uint64_t otherHeld_ = 0;      // dropped untold in their first hold time
};

}  // namespace clapp
