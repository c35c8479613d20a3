/*
 * Guards and feeds a receiver of status reports. CleanTexts passes a report's text fields through
 * ShownText, which uses Sequence to tell well-formed UTF-8 from stray bytes. ReportGate::admit
 * limits the rate per address and port with a token bucket, and its table and drop count persist
 * between calls. The two socket helpers stand apart from both: one waits on two sockets at once,
 * the other enlarges a receive buffer.
 */
#include "report_gate.h"

#include <algorithm>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <poll.h>
#include <sys/socket.h>
#endif

namespace clmonitor {

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";

// The length of the well-formed UTF-8 sequence at `at` and its code point, or 0.
std::size_t Sequence(const std::string& text, std::size_t at, uint32_t* code) {
  const unsigned char lead = static_cast<unsigned char>(text[at]);
  std::size_t length = 0;
  uint32_t point = 0, least = 0;
  if (lead < 0x80) {
    *code = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, point = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, point = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, point = lead & 0x07, least = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is malformed, and the loop below may index without a
  // further check.
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) return 0;
    point = (point << 6) | (next & 0x3F);
  }
  // Overlong forms, surrogates and points past Unicode are no UTF-8.
  if (point < least || (point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF) return 0;
  *code = point;
  return length;
}

}  // namespace

std::string ShownText(const std::string& text) {
  // Most texts are printable ASCII throughout: nothing to mend.
  if (std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; })) return text;
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    uint32_t code = 0;
    const std::size_t length = Sequence(text, i, &code);
    if (length == 0) {
      out += kReplacement;
      // Skips only the bad byte, so a valid character right after it survives. A cut-off E2 82
      // becomes two replacement characters.
      ++i;
      continue;
    }
    // Control characters, tab and line feed among them, vanish without a replacement.
    if (!(code < 0x20 || (code >= 0x7F && code <= 0x9F))) out.append(text, i, length);
    i += length;
  }
  return out;
}

void CleanTexts(clstatus::Report* r) {
  for (std::string* text : {&r->name, &r->address, &r->programVersion, &r->platform, &r->group, &r->interfaceText,
                            &r->detail}) {
    if (!std::all_of(text->begin(), text->end(), [](char c) { return c >= 0x20 && c < 0x7F; })) *text = ShownText(*text);
  }
}

// `now` is in seconds and must not run backwards between calls. Both kinds of refusal count in
// dropped_.
bool ReportGate::admit(const std::string& address, int port, double now) {
  const std::string key = address + ":" + std::to_string(port);
  auto it = buckets_.find(key);
  if (it == buckets_.end()) {
    if (buckets_.size() >= kMaxSources) {
      // A bucket refilled to the full burst says nothing a new one would not.
      for (auto b = buckets_.begin(); b != buckets_.end();) {
        if (b->second.tokens + (now - b->second.at) * kPerSecond >= kBurst) {
          b = buckets_.erase(b);
        } else {
          ++b;
        }
      }
      if (buckets_.size() >= kMaxSources) {
        // Every source is sending hard: the newcomer waits until one calms down.
        ++dropped_;
        return false;
      }
    }
    // A new bucket starts full at `now`, so the refill below adds nothing and its first report is
    // admitted.
    it = buckets_.emplace(key, Bucket{kBurst, now}).first;
  }
  Bucket& b = it->second;
  b.tokens = std::min(kBurst, b.tokens + (now - b.at) * kPerSecond);
  // Moves on even when the report is refused, since the refill up to `now` is already in the
  // tokens. A source with 0.4 tokens is refused but keeps the 0.4.
  b.at = now;
  if (b.tokens < 1) {
    ++dropped_;
    return false;
  }
  b.tokens -= 1;
  return true;
}

// Returns bit 1 for `first` and bit 2 for `second`, 3 for both, and 0 on timeout, error or an
// interrupting signal.
int WaitEitherReadableMs(clnet::SocketHandle first, clnet::SocketHandle second, int milliseconds) {
#ifdef _WIN32
  fd_set readable;
  FD_ZERO(&readable);
  if (first != clnet::kInvalidSocket) FD_SET(static_cast<SOCKET>(first), &readable);
  if (second != clnet::kInvalidSocket) FD_SET(static_cast<SOCKET>(second), &readable);
  // Winsock's select fails at once on empty sets, so sleeping keeps a caller's loop from spinning.
  if (readable.fd_count == 0) {
    Sleep(static_cast<DWORD>(milliseconds));
    return 0;
  }
  // 1500 ms becomes 1 s and 500000 microseconds.
  timeval limit{milliseconds / 1000, (milliseconds % 1000) * 1000};
  if (select(0, &readable, nullptr, nullptr, &limit) <= 0) return 0;
  int mask = 0;
  if (first != clnet::kInvalidSocket && FD_ISSET(static_cast<SOCKET>(first), &readable)) mask |= 1;
  if (second != clnet::kInvalidSocket && FD_ISSET(static_cast<SOCKET>(second), &readable)) mask |= 2;
  return mask;
#else
  // A negative descriptor is skipped by poll.
  pollfd both[2] = {{static_cast<int>(first), POLLIN, 0}, {static_cast<int>(second), POLLIN, 0}};
  if (poll(both, 2, milliseconds) <= 0) return 0;
  // A pending socket error counts as readable, so that the caller's read collects it.
  return ((both[0].revents & (POLLIN | POLLERR)) ? 1 : 0) | ((both[1].revents & (POLLIN | POLLERR)) ? 2 : 0);
#endif
}

int AskForReceiveBuffer(clnet::SocketHandle sock, int bytes) {
  int size = 0;
  clnet::GetReceiveBufferSize(sock, &size);
  // A buffer already large enough is never shrunk.
  if (size >= bytes) return size;
  clnet::SetReceiveBufferSize(sock, bytes);
  clnet::GetReceiveBufferSize(sock, &size);
#ifdef SO_RCVBUFFORCE
  // Past the system's ceiling (net.core.rmem_max), for a monitor run with the right to.
  if (size < bytes) {
    // Without the privilege this fails harmlessly, and the size read back next tells what was
    // really granted.
    setsockopt(static_cast<int>(sock), SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes);
    clnet::GetReceiveBufferSize(sock, &size);
  }
#endif
  return size;
}

}  // namespace clmonitor
