#include "diagnostics.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>

#include "streams_platform.h"

namespace cldiag {

namespace {

struct Held {
  const Latch* latch;
  std::string line;
};

// The latches that are on and said a line, in the order they started; few at any time.
// Never destroyed: exit handlers still report and latches end after static destruction.
std::vector<Held>& HeldList() {
  static std::vector<Held>* list = new std::vector<Held>;
  return *list;
}
const Latch* armed = nullptr;  // started, its line not said yet

void Release(const Latch* latch) {
  if (armed == latch) armed = nullptr;
  std::vector<Held>& list = HeldList();
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->latch == latch) {
      list.erase(it);
      return;
    }
  }
}

}  // namespace

Latch::~Latch() {
  if (on_) Release(this);
}

bool Latch::start() {
  const bool was = on_;
  on_ = true;
  if (!was) armed = this;
  return !was;
}

bool Latch::end() {
  const bool was = on_;
  on_ = false;
  if (was) Release(this);
  return was;
}

std::vector<std::string> HeldLines(std::size_t most) {
  std::vector<std::string> out;
  for (const Held& held : HeldList()) {
    if (out.size() == most) break;
    out.push_back(held.line);
  }
  return out;
}

void Say(const char* format, ...) {
  // One write per line, so lines from several instances sharing a log do not interleave.
  char line[512];
  int used = std::snprintf(line, sizeof line, "colourlink: ");
  va_list args;
  va_start(args, format);
  const int text = std::vsnprintf(line + used, sizeof line - used - 1, format, args);
  va_end(args);
  if (text < 0) return;
  used += text;
  if (used > static_cast<int>(sizeof line) - 2) used = static_cast<int>(sizeof line) - 2;
  if (armed) {
    // Held even when standard error cannot take it: a report still carries it.
    HeldList().push_back({armed, std::string(line + 12, line + used)});
    armed = nullptr;
  }
  line[used++] = '\n';
  line[used] = '\0';
  if (!clapp::StandardErrorTakesLine()) return;
  std::fputs(line, stderr);
  std::fflush(stderr);
}

bool frameLines::admit(bool fits, int64_t (*clockMs)()) {
  if (!fits) {
    ++dropped_;
    lastDropMs_ = clockMs();
    if (dropping_.start()) {
      Say("standard output is not being read; lines for each frame are dropped until it is "
          "(the banner and status lines are kept)");
    }
    return false;
  }
  // After a drop at 1000 ms, a line at 3000 is printed but leaves the spell open; one at 3500
  // closes it.
  if (dropping_.on() && clockMs() - lastDropMs_ >= kLinesBackMs) {
    dropping_.end();
    Say("standard output is read again; %llu lines were dropped", dropped_);
    dropped_ = 0;
  }
  return true;
}

int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace cldiag
