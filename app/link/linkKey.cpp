/*
 * Derives separate keys for records and reports from one secret, tags and checks datagrams with
 * them, and turns the secret into hexadecimal text and back. A sender puts its session and a
 * growing counter behind each record before tagging the whole. A receiver checks length, then tag,
 * then session and counter, and changes its state only for a datagram it accepts. Disk access is
 * left to ReadKeyFile and WriteNewKeyFile.
 */
#include "linkKey.h"

#include <sodium.h>

#include <cstring>

#include "linkKeyFile.h"

namespace clkey {

namespace {

static_assert(kRecordKeyBytes == crypto_shorthash_siphashx24_KEYBYTES, "the records' key is SipHash's");
static_assert(kTagBytes == crypto_shorthash_siphashx24_BYTES, "the tag is SipHash's whole 128-bit output");
static_assert(kKeyBytes == crypto_kdf_KEYBYTES, "the file's key is a crypto_kdf master key");
static_assert(kRecordKeyBytes >= crypto_kdf_BYTES_MIN, "crypto_kdf derives keys of that size");

// Each kind of keyed datagram has its own key derived from the file's under this context,
// so that no tag of one kind passes for another's.
constexpr uint64_t kRecordsSubkey = 1;
constexpr uint64_t kReportsSubkey = 2;
static_assert(kReportKeyBytes == crypto_auth_KEYBYTES, "the reports' key is crypto_auth's");
static_assert(kReportTagBytes == crypto_auth_BYTES, "the reports' tag is crypto_auth's");
// The context and the subkey numbers both enter the derivation: changing either gives other keys
// from the same file, and machines still using the old values would then reject the tags. The
// extra byte holds the string's terminating zero.
constexpr char kContext[crypto_kdf_CONTEXTBYTES + 1] = "clinkkey";

// sodium_init is safe to call again; it picks the fastest code for this processor once.
bool Ready() { return sodium_init() >= 0; }

// Lowest byte first whatever the processor's own order, so both ends agree: 258 is stored as 2, 1
// and six zeros.
void Store64(unsigned char* out, uint64_t value) {
  for (int i = 0; i < 8; ++i) out[i] = static_cast<unsigned char>(value >> (8 * i));
}

uint64_t Load64(const unsigned char* in) {
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = value << 8 | in[i];
  return value;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

// Only the two derived keys are kept in the object; the secret itself is not.
Key::Key(const unsigned char* secret) {
  Ready();
  crypto_kdf_derive_from_key(records_.data(), records_.size(), kRecordsSubkey, kContext, secret);
  crypto_kdf_derive_from_key(reports_.data(), reports_.size(), kReportsSubkey, kContext, secret);
}

void TagReport(const Key& key, const unsigned char* data, std::size_t length, unsigned char* tag) {
  crypto_auth(tag, data, length, key.reports());
}

bool ReportTagRight(const Key& key, const unsigned char* data, std::size_t length, const unsigned char* tag) {
  return crypto_auth_verify(tag, data, length, key.reports()) == 0;
}

std::string KeyFileText(const unsigned char* secret) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < kKeyBytes; ++i) {
    text += kDigits[secret[i] >> 4];
    text += kDigits[secret[i] & 15];
  }
  text += '\n';
  return text;
}

// Surrounding white space is trimmed first; white space between digits counts as a wrong
// character.
int ParseKeyFileText(const std::string& text, unsigned char* secret) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && IsSpace(text[begin])) ++begin;
  while (end > begin && IsSpace(text[end - 1])) --end;
  // Characters are checked before the length, so a short text with a stray letter is no key (-1),
  // while an empty one is too short (0).
  for (std::size_t i = begin; i < end; ++i) {
    if (HexValue(text[i]) < 0) return -1;
  }
  if (end - begin < kKeyFileDigits) return 0;
  if (end - begin > kKeyFileDigits) return -1;
  for (std::size_t i = 0; i < kKeyBytes; ++i) {
    // The first digit of a pair is the high half: "3f" gives 3 * 16 + 15 = 63. The secret is
    // written only once the whole text has passed.
    secret[i] = static_cast<unsigned char>(HexValue(text[begin + 2 * i]) << 4 | HexValue(text[begin + 2 * i + 1]));
  }
  return 1;
}

bool LoadKey(const std::string& path, Key* key, std::string* why) {
  std::string text;
  std::string reason;
  const std::string named = "the key file \"" + path + "\"";
  if (path.empty()) {
    *why = "no key file named (an empty path)";
    return false;
  }
  if (!ReadKeyFile(path, &text, &reason)) {
    *why = "cannot use " + named + ": " + reason;
    return false;
  }
  unsigned char secret[kKeyBytes];
  const int parsed = ParseKeyFileText(text, secret);
  // The text still spells out the secret, so it is wiped before the result is looked at and the
  // returns below come after it.
  sodium_memzero(&text[0], text.size());
  if (parsed == 0) {
    *why = "cannot use " + named + ": it is too short (a key is 64 hexadecimal digits, as colourlink --make-key writes)";
    return false;
  }
  if (parsed < 0) {
    *why = "cannot use " + named + ": it is not a key (a key is 64 hexadecimal digits, as colourlink --make-key writes)";
    return false;
  }
  if (!Ready()) {
    *why = "cannot use " + named + ": the cryptography library cannot start";
    return false;
  }
  *key = Key(secret);
  sodium_memzero(secret, sizeof secret);
  return true;
}

bool MakeKeyFile(const std::string& path, std::string* why) {
  if (!Ready()) {
    *why = "cannot write a key: the cryptography library cannot start";
    return false;
  }
  unsigned char secret[kKeyBytes];
  randombytes_buf(secret, sizeof secret);
  std::string text = KeyFileText(secret);
  // The hexadecimal text is a second copy of the secret and has to live until the file is written;
  // it is wiped afterwards whether or not the write worked.
  sodium_memzero(secret, sizeof secret);
  std::string reason;
  const bool ok = WriteNewKeyFile(path, text, &reason);
  sodium_memzero(&text[0], text.size());
  if (!ok) *why = "cannot write the key file \"" + path + "\": " + reason;
  return ok;
}

void Seal(const Key& key, const unsigned char* record, uint64_t session, uint64_t counter, unsigned char* out) {
  std::memmove(out, record, kRecordBytes);
  Store64(out + kSessionOffset, session);
  Store64(out + kCounterOffset, counter);
  // The tag goes last because it covers all the bytes before it, session and counter included; a
  // change to any of them makes it wrong.
  crypto_shorthash_siphashx24(out + kTagOffset, out, kTagOffset, key.records());
}

// No length is passed, so the caller must have made sure that the datagram has kKeyedSize bytes.
bool TagRight(const Key& key, const unsigned char* datagram) {
  unsigned char tag[kTagBytes];
  crypto_shorthash_siphashx24(tag, datagram, kTagOffset, key.records());
  return crypto_verify_16(tag, datagram + kTagOffset) == 0;
}

uint64_t SessionOf(const unsigned char* datagram) { return Load64(datagram + kSessionOffset); }
uint64_t CounterOf(const unsigned char* datagram) { return Load64(datagram + kCounterOffset); }

keyedSender::keyedSender(const Key& key) : key_(key) {
  Ready();
  // A fresh session at each start lets the counter begin at 0 again without being taken for a
  // replay of the previous run.
  randombytes_buf(&session_, sizeof session_);
}

const unsigned char* keyedSender::seal(const unsigned char* record) {
  // The counter is used and then raised, so the first datagram carries 0.
  Seal(key_, record, session_, counter_++, out_);
  return out_;
}

const char* VerdictText(Verdict verdict) {
  switch (verdict) {
    case Verdict::applied:
      return "applied";
    case Verdict::notKeyed:
      return "a datagram without a key";
    case Verdict::badTag:
      return "a wrong tag";
    case Verdict::replayed:
      return "a record replayed";
    case Verdict::otherSession:
      return "another sender's session while the one followed still sends";
  }
  return "?";
}

keyedReceiver::Seen* keyedReceiver::earlier(uint64_t session) {
  for (Seen& seen : earlier_) {
    // The used flag keeps an empty slot from matching a session whose number happens to be 0.
    if (seen.used && seen.session == session) return &seen;
  }
  return nullptr;
}

// A session that is already remembered gets its slot updated, so it never fills two. Otherwise the
// next slot is overwritten, the index going from 7 back to 0, and the session that was there is
// forgotten.
void keyedReceiver::retire() {
  Seen* slot = earlier(session_);
  if (!slot) {
    slot = &earlier_[nextEarlier_];
    nextEarlier_ = (nextEarlier_ + 1) % kRemembered;
  }
  *slot = Seen{session_, last_, true};
}

Verdict keyedReceiver::accept(const unsigned char* data, long length, int64_t now) {
  if (length != static_cast<long>(kKeyedSize)) return Verdict::notKeyed;
  unsigned char tag[kTagBytes];
  crypto_shorthash_siphashx24(tag, data, kTagOffset, key_.records());
  // The tag is checked before session and counter are read, so neither is acted on unless it was
  // made with this key.
  if (crypto_verify_16(tag, data + kTagOffset) != 0) return Verdict::badTag;
  const uint64_t session = SessionOf(data);
  const uint64_t counter = CounterOf(data);
  if (following_ && session == session_) {
    // Gaps are fine but going back is not: after 5, a 9 is applied, and 6 to 8 arriving later are
    // refused, as is a second 9.
    if (counter <= last_) return Verdict::replayed;
  } else {
    // With a hold of 250 and the last record applied at 1000, another session is refused at 1249
    // and considered at 1250. Refused datagrams do not renew the time, so replays cannot keep a
    // silent session followed.
    if (following_ && now - lastAppliedMs_ < holdMs_) return Verdict::otherSession;
    const Seen* before = earlier(session);
    // A session followed before may come back, but only above its remembered counter: one left at
    // 40 resumes with 41 or later.
    if (before && counter <= before->last) return Verdict::replayed;
    // This must run before session_ and last_ are overwritten below, since it stores both for the
    // session being left.
    if (following_) retire();
    following_ = true;
    session_ = session;
  }
  last_ = counter;
  lastAppliedMs_ = now;
  return Verdict::applied;
}

}  // namespace clkey
