#include "keyedLink.h"

#include "diagnostics.h"
#include "linkWatch.h"

namespace clapp {

void keyedLink::load(const cllink::LinkSettings& link) {
  named_ = link.keyNamed;
  usable_ = false;
  sender_.reset();
  receiver_.reset();
  if (!named_) return;
  clkey::Key key;
  std::string why;
  if (!clkey::LoadKey(link.keyPath, &key, &why)) {
    cldiag::Say("%s; this instance sends and applies no record until the key is mended and it is started again",
                why.c_str());
    return;
  }
  usable_ = true;
  key_ = key;
  // A server's receiver serves it when it is a backup, which listens as a client does.
  if (link.amServer) sender_ = std::make_unique<clkey::keyedSender>(key);
  receiver_ = std::make_unique<clkey::keyedReceiver>(key);
}

keyedLink::Outgoing keyedLink::seal(const char* record) {
  if (!named_) return {record, static_cast<int>(clrecord::kRecordSize)};
  if (!sender_) return {record, 0};
  const unsigned char* sealed = sender_->seal(reinterpret_cast<const unsigned char*>(record));
  return {reinterpret_cast<const char*>(sealed), static_cast<int>(clkey::kKeyedSize)};
}

bool keyedLink::admit(const unsigned char* data, int length, const clnet::Endpoint& from, int64_t now) {
  if (!named_) return true;
  // A refused key was said when it was read: what it drops is not told again.
  if (!receiver_) {
    ++dropped;
    return false;
  }
  const clkey::Verdict verdict = receiver_->accept(data, length, now);
  if (verdict == clkey::Verdict::applied) {
    if (otherRun_ && receiver_->session() != otherBeside_) {  // it took over
      otherRun_ = false;
      otherHeld_ = 0;
    }
    return true;
  }
  ++dropped;
  // Another session is dropped for up to the hold time whenever a server restarts or a
  // backup takes over; only one that goes on beside the one followed is told.
  if (verdict == clkey::Verdict::otherSession) {
    if (!otherRun_ || now - lastOtherMs_ >= cldiag::kQuietMs) {
      otherRun_ = true;
      otherSinceMs_ = now;
      otherBeside_ = receiver_->session();
      otherHeld_ = 0;
    }
    lastOtherMs_ = now;
    if (now - otherSinceMs_ < clkey::kHoldMs && !dropping_.on()) {
      ++otherHeld_;
      return false;
    }
    spell_ += otherHeld_;
    otherHeld_ = 0;
  }
  ++spell_;
  last_ = from;
  why_ = verdict;
  saw_ = true;
  return false;
}

void keyedLink::frame(int64_t now, const std::string& where) {
  if (saw_) {
    saw_ = false;
    lastMs_ = now;
    if (dropping_.start()) {
      cldiag::Say("records on %s that the key does not admit are dropped: %s from %s%s", where.c_str(),
                  clkey::VerdictText(why_), cldiag::senderWatch::Text(last_).c_str(),
                  why_ == clkey::Verdict::notKeyed ? " (is a server without the key running?)" : "");
    }
    return;
  }
  if (now - lastMs_ >= cldiag::kQuietMs && dropping_.end()) {
    cldiag::Say("no more records on %s that the key does not admit; %llu were dropped, the last %s from %s",
                where.c_str(), static_cast<unsigned long long>(spell_), clkey::VerdictText(why_),
                cldiag::senderWatch::Text(last_).c_str());
    spell_ = 0;
  }
}

}  // namespace clapp
