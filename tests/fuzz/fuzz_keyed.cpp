// The keyed datagram rule under arbitrary sequences: the input is a script of datagrams from
// four senders of the room (sessions chosen by the script, counters it picks, which may go
// back), replays and bit flips of datagrams sent before, and arbitrary bytes, each at a time
// the script moves on by up to 255 ms. Whatever the order, the receiver
//   - applies only a datagram a sender of the room sealed, unchanged;
//   - applies from a session only counters above every one it applied from it before;
//   - moves from one session to another only after the hold time without the first;
//   - applies a fresh datagram of the session it follows, and of another session once the
//     one it follows has been silent for the hold time.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "linkKey.h"

namespace {

[[noreturn]] void Fail(const char* what, unsigned long long a, unsigned long long b) {
  std::fprintf(stderr, "fuzz_keyed: %s (%llu, %llu)\n", what, a, b);
  std::abort();
}

const clkey::Key& Room() {
  static const clkey::Key key = [] {
    unsigned char secret[clkey::kKeyBytes];
    for (std::size_t i = 0; i < sizeof secret; ++i) secret[i] = static_cast<unsigned char>(i * 11 + 3);
    return clkey::Key(secret);
  }();
  return key;
}

struct Input {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  bool more() const { return at < size; }
  uint8_t byte() { return at < size ? data[at++] : 0; }
};

using Datagram = std::vector<unsigned char>;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr int64_t kHold = 250;
  Input in{data, size};
  clkey::keyedReceiver receiver(Room(), kHold);
  int64_t now = 0;
  uint64_t nextCounter[4] = {0, 0, 0, 0};
  std::vector<Datagram> sent;          // sealed by the room, for replays and flips
  std::map<uint64_t, uint64_t> best;   // highest counter applied, by session
  bool following = false;
  uint64_t followed = 0;
  int64_t lastApplied = 0;

  while (in.more()) {
    const uint8_t op = in.byte();
    now += in.byte();
    Datagram d;
    bool authentic = false;
    switch (op % 4) {
      case 0: {  // a sender of the room; its counter moves by -8 to +7
        const int s = (op >> 2) % 4;
        const int step = static_cast<int>(in.byte() % 16) - 8;
        uint64_t counter = nextCounter[s];
        counter = step < 0 && counter < static_cast<uint64_t>(-step) ? 0 : counter + step;
        nextCounter[s] = counter + 1;
        unsigned char record[clkey::kRecordBytes];
        for (unsigned char& b : record) b = in.byte();
        d.resize(clkey::kKeyedSize);
        clkey::Seal(Room(), record, 0x1000 + s, counter, d.data());
        sent.push_back(d);
        if (sent.size() > 32) sent.erase(sent.begin());
        authentic = true;
        break;
      }
      case 1: {  // a replay
        if (sent.empty()) continue;
        d = sent[in.byte() % sent.size()];
        authentic = true;
        break;
      }
      case 2: {  // a bit flipped
        if (sent.empty()) continue;
        d = sent[in.byte() % sent.size()];
        const unsigned bit = (static_cast<unsigned>(in.byte()) << 8 | in.byte()) % (8 * d.size());
        d[bit / 8] ^= static_cast<unsigned char>(1u << (bit % 8));
        break;
      }
      default: {  // arbitrary bytes
        d.resize(in.byte() % 80);
        for (unsigned char& b : d) b = in.byte();
        break;
      }
    }
    const clkey::Verdict verdict = receiver.accept(d.data(), static_cast<long>(d.size()), now);
    const bool keyedSize = d.size() == clkey::kKeyedSize;
    if (!keyedSize && verdict != clkey::Verdict::notKeyed) Fail("a datagram of another size was read", d.size(), 0);
    if (!authentic) {
      // Arbitrary bytes could be a copy of a sealed datagram only by a forgery of the tag.
      if (verdict == clkey::Verdict::applied) Fail("an unsealed datagram was applied", d.size(), 0);
      continue;
    }
    const uint64_t session = clkey::SessionOf(d.data());
    const uint64_t counter = clkey::CounterOf(d.data());
    const auto seen = best.find(session);
    const bool fresh = seen == best.end() || counter > seen->second;
    const bool mayMove = !following || now - lastApplied >= kHold;
    if (verdict == clkey::Verdict::applied) {
      if (!fresh) Fail("a counter not above the session's last was applied", counter, seen->second);
      if (following && session != followed && !mayMove) Fail("moved to another session within the hold", session, followed);
      best[session] = counter;
      following = true;
      followed = session;
      lastApplied = now;
    } else {
      // Fewer sessions than the receiver remembers: it knows every one it followed.
      const bool shouldApply = fresh && (session == followed ? following : mayMove);
      if (shouldApply) Fail("a fresh datagram it may take was dropped", session, counter);
    }
  }
  return 0;
}
