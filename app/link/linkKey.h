// The room's shared key, and the keyed datagram that carries a colour record when one is set.
//
// Key file: 64 hexadecimal digits (32 random bytes) and a line feed, written by
// `colourlink --make-key FILE`. Text rather than raw bytes, so that it survives being copied
// through a terminal, a mail or an editor to every machine of the room, and so that a
// truncated copy is seen as too short instead of being a different key. White space around
// the digits is allowed; nothing else.
//
// Keyed datagram, kKeyedSize bytes:
//   0   16  the colour record, as networkPacket.h writes it
//   16   8  session: random, chosen by the sender at each start
//   24   8  counter: little-endian, from 0, one more for every datagram of the session
//   32  16  tag: SipHash-2-4 with a 128-bit output (libsodium's crypto_shorthash_siphashx24)
//           over bytes 0 to 31, compared in constant time
// SipHash rather than crypto_auth's HMAC-SHA-512-256: it was made as a MAC for short inputs
// such as network packets, and checks a tag in about 25 ns where HMAC takes over 800, which
// a client pays for every datagram it drains in its frame. Its 128-bit tag leaves a forger
// one chance in 2^128 per datagram.
// The tag's key is not the file's key but one derived from it for records alone
// (crypto_kdf), so that a tag made for another kind of datagram under the same file never
// passes as a record's. A keyed datagram is longer than a record: a receiver without the key
// drops it as it drops any long datagram.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace clkey {

constexpr std::size_t kKeyBytes = 32;
constexpr std::size_t kRecordBytes = 16;
constexpr std::size_t kSessionOffset = 16;
constexpr std::size_t kSessionBytes = 8;
constexpr std::size_t kCounterOffset = 24;
constexpr std::size_t kTagOffset = 32;
constexpr std::size_t kTagBytes = 16;
constexpr std::size_t kKeyedSize = kTagOffset + kTagBytes;
constexpr std::size_t kKeyFileDigits = 2 * kKeyBytes;
constexpr std::size_t kRecordKeyBytes = 16;  // the tag's key, derived from the file's
constexpr std::size_t kReportKeyBytes = 32;  // status reports' tag key, derived apart from the records'
constexpr std::size_t kReportTagBytes = 32;  // crypto_auth's HMAC-SHA-512-256

// How long the session followed must have been silent before a receiver follows another:
// the time a backup server waits before it takes over.
constexpr int64_t kHoldMs = 250;

// The secret of one room, as the datagrams use it.
class Key {
 public:
  // A key from the file's 32 bytes.
  explicit Key(const unsigned char* secret);
  Key() = default;
  const unsigned char* records() const { return records_.data(); }
  const unsigned char* reports() const { return reports_.data(); }

 private:
  std::array<unsigned char, kRecordKeyBytes> records_{};  // the records' own key
  std::array<unsigned char, kReportKeyBytes> reports_{};  // the status reports' own key
};

// A status report's tag (kReportTagBytes) over its `length` bytes, and its check in constant
// time. A report is sent once a second, so the slower, longer HMAC costs nothing that counts.
void TagReport(const Key& key, const unsigned char* data, std::size_t length, unsigned char* tag);
bool ReportTagRight(const Key& key, const unsigned char* data, std::size_t length, const unsigned char* tag);

// Reads the key file at `path`. False, with *why set to what is wrong with it (one line,
// naming the file, without the program's prefix), when the file is missing, cannot be read,
// is too short or no key, or, on Linux, is not a regular file, belongs to another user than
// the one the program runs as (or root) or can be read or written by anyone but its owner.
// Windows: the file's permissions are not checked.
bool LoadKey(const std::string& path, Key* key, std::string* why);

// Writes a new key file at `path` from the system's random source: mode 0600 on Linux,
// never over an existing file. False with *why set (one line) when it cannot.
bool MakeKeyFile(const std::string& path, std::string* why);

// The text of a key file for `secret` (kKeyBytes bytes): the digits and a line feed.
std::string KeyFileText(const unsigned char* secret);
// The key file's text read back. 1: a key, its bytes in *secret; 0: too short; -1: no key.
int ParseKeyFileText(const std::string& text, unsigned char* secret);

// Writes the keyed datagram of `record` (kRecordBytes wire bytes) to `out` (kKeyedSize).
void Seal(const Key& key, const unsigned char* record, uint64_t session, uint64_t counter, unsigned char* out);

// Whether a keyed datagram of kKeyedSize bytes has the right tag, whatever its session and
// counter: for a listener that counts the room's records and applies none.
bool TagRight(const Key& key, const unsigned char* datagram);

uint64_t SessionOf(const unsigned char* datagram);
uint64_t CounterOf(const unsigned char* datagram);

// A sender's side: one session chosen at random when made, a counter that only grows.
class keyedSender {
 public:
  explicit keyedSender(const Key& key);
  // The keyed datagram of `record` (kRecordBytes wire bytes), kKeyedSize bytes, valid until
  // the next call; each call takes the next counter.
  const unsigned char* seal(const unsigned char* record);
  uint64_t session() const { return session_; }
  uint64_t counter() const { return counter_; }  // the next datagram's

 private:
  Key key_;
  uint64_t session_;
  uint64_t counter_ = 0;
  unsigned char out_[kKeyedSize] = {};
};

// What a receiver makes of one datagram.
enum class Verdict {
  applied,       // tag right, newer than the last applied of the session followed
  notKeyed,      // not kKeyedSize bytes: a bare record or anything else
  badTag,        // the tag is wrong: another key, a forgery or a changed byte
  replayed,      // tag right, but not newer than a datagram already taken from its session
  otherSession,  // tag right, from another session while the one followed still sends
};
const char* VerdictText(Verdict verdict);  // for people: "a wrong tag", ...

// A receiver's rule: it applies a datagram only if its tag is right and it is newer than
// the last one applied from its session; it follows one session at a time, and moves to
// another only when the one it follows has been silent for holdMs. The last counters of a
// few sessions it followed before are kept, so that a recording of one of those replayed
// later paints nothing even after its sender stopped.
class keyedReceiver {
 public:
  explicit keyedReceiver(const Key& key, int64_t holdMs = kHoldMs) : key_(key), holdMs_(holdMs) {}
  // The datagram of `length` bytes at `now` (milliseconds; only differences count). For
  // applied, its first kRecordBytes bytes are the record to apply.
  Verdict accept(const unsigned char* data, long length, int64_t now);
  bool following() const { return following_; }
  uint64_t session() const { return session_; }

  static constexpr int kRemembered = 8;  // earlier sessions whose counters are kept

 private:
  struct Seen {
    uint64_t session = 0;
    uint64_t last = 0;  // last counter applied
    bool used = false;
  };
  Seen* earlier(uint64_t session);
  void retire();

  Key key_;
  int64_t holdMs_;
  bool following_ = false;
  uint64_t session_ = 0;
  uint64_t last_ = 0;         // last counter applied from session_
  int64_t lastAppliedMs_ = 0;
  Seen earlier_[kRemembered];
  int nextEarlier_ = 0;
};

}  // namespace clkey
