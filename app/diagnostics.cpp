/*
 * Writes messages to standard error and decides when console lines for each frame are dropped.
 * frameLines::admit counts the drops and uses Say to tell the start and end of a spell, timed by
 * the clock function passed in.
 */
#include "diagnostics.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>

#include "streams_platform.h"

namespace cldiag {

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
  // vsnprintf returns the length it wanted, not what it wrote: 600 characters give used 612, cut
  // to 510, so the line feed lands at 510 and the terminator at 511.
  if (used > static_cast<int>(sizeof line) - 2) used = static_cast<int>(sizeof line) - 2;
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
