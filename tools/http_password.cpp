/*
 * Loads one password from a file and tests Authorization header values against it. load clears
 * password_ first and sets it only after the last check, so a failed load leaves none set, and
 * admits then refuses every value. admits takes the header apart in order, scheme, base64, then
 * the text after the colon, and refuses at the first part that does not fit. Only the last step
 * touches the stored password, comparing two hashes of equal size.
 */
#include "http_password.h"

#include <sodium.h>

#include <cstdio>
#include <cstring>

#include "linkKeyFile.h"

namespace clmonitor {

namespace {

constexpr std::size_t kMaxPasswordBytes = 1024;

bool IsLoopbackDotted(const std::string& address) {
  unsigned a = 0, b = 0, c = 0, d = 0;
  char tail = 0;
  return std::sscanf(address.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) == 4 && a == 127 && b < 256 &&
         c < 256 && d < 256;
}

bool SameCase(char a, char b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return lower(a) == lower(b);
}

// The hash of a text: compared instead of the texts, the check's time tells nothing of
// their lengths either.
void Digest(const std::string& text, unsigned char* out) {
  crypto_generichash(out, crypto_generichash_BYTES, reinterpret_cast<const unsigned char*>(text.data()),
                     text.size(), nullptr, 0);
}

}  // namespace

bool HttpNeedsPassword(const std::string& address) {
  if (address == "localhost") return false;
  // Names are not resolved, so one other than "localhost" needs the password even if it leads to
  // loopback.
  return !IsLoopbackDotted(address);
}

bool httpPassword::load(const std::string& path, std::string* why) {
  password_.clear();
  const std::string named = "the password file \"" + path + "\"";
  if (path.empty()) {
    *why = "no password file named (an empty path)";
    return false;
  }
  std::string text, reason;
  if (!clkey::ReadKeyFile(path, &text, &reason)) {
    *why = "cannot use " + named + ": " + reason;
    return false;
  }
  // Without a line feed, find gives npos and the whole text is the line. "secret" followed by CR
  // LF loses the CR in the next step.
  std::string line = text.substr(0, text.find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  sodium_memzero(&text[0], text.size());
  if (line.empty()) {
    *why = "cannot use " + named + ": its first line holds no password";
    return false;
  }
  if (line.size() > kMaxPasswordBytes || line.find('\0') != std::string::npos) {
    sodium_memzero(&line[0], line.size());
    *why = "cannot use " + named + ": its first line is no password (at most 1024 bytes, no NUL)";
    return false;
  }
  if (sodium_init() < 0) {
    *why = "cannot use " + named + ": the cryptography library cannot start";
    return false;
  }
  password_ = line;
  sodium_memzero(&line[0], line.size());
  return true;
}

bool httpPassword::admits(const std::string& value) const {
  if (password_.empty()) return false;
  static const char kScheme[] = "basic ";
  const std::size_t schemeBytes = sizeof kScheme - 1;
  if (value.size() <= schemeBytes) return false;
  for (std::size_t i = 0; i < schemeBytes; ++i) {
    if (!SameCase(value[i], kScheme[i])) return false;
  }
  std::size_t begin = schemeBytes;
  while (begin < value.size() && value[begin] == ' ') ++begin;
  std::size_t end = value.size();
  while (end > begin && value[end - 1] == ' ') --end;
  const std::string encoded = value.substr(begin, end - begin);
  // Base64 turns 3 bytes into 4 characters, so 4096 characters hold 3072 bytes: a password of
  // 1024, the colon and a user name of up to 2047.
  if (encoded.empty() || encoded.size() > 4 * kMaxPasswordBytes) return false;

  // Decoding never yields more bytes than it reads characters, so this size is enough.
  std::string decoded(encoded.size(), '\0');
  std::size_t decodedBytes = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(&decoded[0]), decoded.size(), encoded.c_str(),
                        encoded.size(), nullptr, &decodedBytes, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    return false;
  }
  decoded.resize(decodedBytes);
  // The first colon splits, so a password may hold colons itself: "ann:a:b" gives "a:b".
  const std::size_t colon = decoded.find(':');
  if (colon == std::string::npos) {
    if (!decoded.empty()) sodium_memzero(&decoded[0], decoded.size());
    return false;
  }
  std::string given = decoded.substr(colon + 1);
  sodium_memzero(&decoded[0], decoded.size());
  // Needed here too, as setForTest can set a password without load. A repeated sodium_init gives
  // 1, which also passes.
  static const bool ready = sodium_init() >= 0;
  if (!ready) return false;
  unsigned char want[crypto_generichash_BYTES], got[crypto_generichash_BYTES];
  Digest(password_, want);
  Digest(given, got);
  if (!given.empty()) sodium_memzero(&given[0], given.size());
  static_assert(crypto_generichash_BYTES == 32, "compared as 32 bytes");
  return crypto_verify_32(want, got) == 0;
}

}  // namespace clmonitor
