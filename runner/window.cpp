// What the window seam shares between window systems: the title's rules and the ending
// for a window that is gone.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "window_platform.h"

namespace {

constexpr uint32_t kReplacement = 0xFFFD;

bool continuation(unsigned char byte, unsigned char low = 0x80, unsigned char high = 0xBF) {
  return byte >= low && byte <= high;
}

// The character at text[at], and its length in bytes. A well-formed sequence gives its code;
// an ill-formed one gives U+FFFD and the length of its longest prefix that could still have
// begun a character (at least 1), so that the next decode starts where a character may.
uint32_t decodeOne(const std::string& text, size_t at, size_t* length) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  *length = 1;
  if (lead < 0x80) return lead;
  size_t need = 0;
  uint32_t code = 0;
  // The second byte's range excludes overlong forms, surrogates and codes past U+10FFFF.
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    code = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    code = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return kReplacement;
  }
  for (size_t i = 1; i <= need; ++i) {
    if (at + i >= text.size() || !continuation(byte(i), i == 1 ? low : 0x80, i == 1 ? high : 0xBF)) {
      *length = i;
      return kReplacement;
    }
    code = (code << 6) | (byte(i) & 0x3F);
  }
  *length = need + 1;
  return code;
}

void appendUtf8(uint32_t code, std::string* out) {
  if (code < 0x80) {
    out->push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (code >> 6)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (code >> 12)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (code >> 18)));
    out->push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

}  // namespace

namespace clrunner {

void EndWithoutWindow() {
  char line[160];
  std::snprintf(line, sizeof line,
                "colourlink: the window was destroyed by another program without a close request; "
                "ending with status %d\n",
                kWindowDestroyedStatus);
  std::fputs(line, stderr);
  std::fflush(stderr);
  std::exit(kWindowDestroyedStatus);
}

std::string WindowTitle(const std::string& text) {
  std::string shown;
  std::string one;
  for (size_t at = 0, length = 0; at < text.size(); at += length) {
    uint32_t code = decodeOne(text, at, &length);
    if (code < 0x20 || (code >= 0x7F && code < 0xA0)) code = ' ';
    one.clear();
    appendUtf8(code, &one);
    if (shown.size() + one.size() > kWindowTitleMaxBytes) break;
    shown += one;
  }
  return shown;
}

bool Latin1Of(const std::string& utf8, std::string* latin1) {
  latin1->clear();
  for (size_t at = 0, length = 0; at < utf8.size(); at += length) {
    const uint32_t code = decodeOne(utf8, at, &length);
    if (code > 0xFF) return false;
    latin1->push_back(static_cast<char>(code));
  }
  return true;
}

}  // namespace clrunner
