// The classic address grammar, written out here rather than taken from inet_aton or
// inet_addr: those differ between C libraries (trailing text, Winsock's own rules), and
// every instance of one link must read the same text as the same group.
#include "socket_platform.h"

#include <cstdint>

namespace clnet {

namespace {

// One part: decimal, octal after a leading 0, hexadecimal after 0x. *text is left on the
// first character after it. False when it does not start with a digit, holds a digit its
// base lacks ("08"), has no digit after 0x, or exceeds 32 bits.
bool ReadPart(const char** text, std::uint32_t* out) {
  const char* p = *text;
  if (*p < '0' || *p > '9') return false;
  unsigned base = 10;
  if (*p == '0') {
    ++p;
    base = 8;
    if (*p == 'x' || *p == 'X') {
      ++p;
      base = 16;
    }
  }
  const char* digits = p;
  std::uint64_t value = 0;
  for (;; ++p) {
    unsigned digit;
    if (*p >= '0' && *p <= '9') {
      digit = static_cast<unsigned>(*p - '0');
    } else if (base == 16 && *p >= 'a' && *p <= 'f') {
      digit = static_cast<unsigned>(*p - 'a' + 10);
    } else if (base == 16 && *p >= 'A' && *p <= 'F') {
      digit = static_cast<unsigned>(*p - 'A' + 10);
    } else {
      break;
    }
    if (digit >= base) return false;
    value = value * base + digit;
    if (value > 0xFFFFFFFFu) return false;
  }
  // "0x" with no hexadecimal digit is a 0 followed by an "x".
  if (base == 16 && p == digits) return false;
  *text = p;
  *out = static_cast<std::uint32_t>(value);
  return true;
}

}  // namespace

namespace {

// The one reader of address texts. *plain: four decimal parts without leading zeros.
bool ReadAddress(const char* text, Ipv4Address* out, bool* plain) {
  if (!text) return false;
  *plain = true;
  std::uint32_t parts[4];
  int count = 0;
  const char* p = text;
  for (;;) {
    const char* partStart = p;
    if (!ReadPart(&p, &parts[count])) return false;
    if (*partStart == '0' && p - partStart > 1) *plain = false;
    ++count;
    if (*p != '.') break;
    if (count == 4) return false;
    ++p;
  }
  if (*p != '\0') return false;
  if (count != 4) *plain = false;
  // Every part but the last is one byte; the last fills the bytes that remain.
  std::uint32_t value = 0;
  for (int i = 0; i + 1 < count; ++i) {
    if (parts[i] > 0xFF) return false;
    value |= parts[i] << (24 - 8 * i);
  }
  const std::uint32_t last = parts[count - 1];
  const std::uint32_t lastMax = count == 1 ? 0xFFFFFFFFu : (0xFFFFFFFFu >> (8 * (count - 1)));
  if (last > lastMax) return false;
  *out = Ipv4Address::FromHostOrder(value | last);
  return true;
}

}  // namespace

bool ParseIPv4Classic(const char* text, Ipv4Address* out, bool* plain) {
  bool isPlain = true;
  if (!ReadAddress(text, out, &isPlain)) return false;
  if (plain) *plain = isPlain;
  return true;
}

bool ParseIPv4(const char* text, Ipv4Address* out) {
  Ipv4Address address;
  bool plain = false;
  if (!ReadAddress(text, &address, &plain) || !plain) return false;
  *out = address;
  return true;
}

bool InLocalControlBlock(Ipv4Address address) { return (address.HostOrder() & 0xFFFFFF00u) == 0xE0000000u; }

Ipv4Address ParseDottedDecimal(const char* text) {
  Ipv4Address address;
  return ParseIPv4Classic(text, &address) ? address : Ipv4Address::None();
}

}  // namespace clnet
