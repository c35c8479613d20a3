// Messages for people, on standard error: what is wrong and what to do about it. Each
// condition is told once when it starts and once when it ends, never per frame, so that a
// log stays readable after weeks; standard output keeps the console lines scripts read.
#pragma once

#include <cstdint>

namespace cldiag {

// One line on standard error: "colourlink: ", the printf-style text, a line feed. A write
// that fails (closed or full standard error) is dropped.
#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
void Say(const char* format, ...);

// A condition that is told when it starts and when it ends.
class Latch {
 public:
  // True only when the latch was off: tell the start now.
  bool start() {
    const bool was = on_;
    on_ = true;
    return !was;
  }
  // True only when the latch was on: tell the end now.
  bool end() {
    const bool was = on_;
    on_ = false;
    return was;
  }
  bool on() const { return on_; }

 private:
  bool on_ = false;
};

// Milliseconds of a steady clock; only differences mean anything.
int64_t SteadyMs();

}  // namespace cldiag
