/*
 * Moves one backup between standing by and sending. heard() takes each record's source while a
 * frame is read and is the only way out of sending; frame() then closes that frame and is the only
 * way into it, so it must come after the frame's heard() calls.
 */
#include "backupRole.h"

namespace clbackup {

bool backupRole::isOwn(const clnet::Endpoint& from) const {
  if (self_.port == 0 || from.port != self_.port) return false;
  return self_.address == clnet::Ipv4Address::Any() || from.address == self_.address;
}

bool backupRole::heard(const clnet::Endpoint& from) {
  if (isOwn(from)) return false;
  if (state_ == backupState::sending) {
    if (!isPrimary(from) && !RanksBefore(from, self_)) return false;
    state_ = backupState::standingBy;
  }
  heardThisFrame_ = true;
  heardAny_ = true;
  lastFrom_ = from;
  return true;
}

bool backupRole::frame(int64_t now, bool listening) {
  if (listening && !listening_) listeningSinceMs_ = now;
  listening_ = listening;
  const bool heardNow = heardThisFrame_;
  if (heardNow) {
    // Readings at 1000 and 1016 put the record at 1008; after a stall, 1000 and 1200 give 1180.
    int64_t early = framed_ ? (now - previousFrameMs_) / 2 : 0;
    if (early > kMaxEarlyMs) early = kMaxEarlyMs;
    if (early < 0) early = 0;
    lastHeardMs_ = now - early;
  }
  heardThisFrame_ = false;
  framed_ = true;
  previousFrameMs_ = now;
  if (state_ == backupState::sending) return true;
  if (!listening_ || heardNow) return false;
  const int64_t quietSince = heardAny_ && lastHeardMs_ > listeningSinceMs_ ? lastHeardMs_ : listeningSinceMs_;
  if (now - quietSince < holdMs_) return false;
  state_ = backupState::sending;
  return true;
}

}  // namespace clbackup
