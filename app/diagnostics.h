// Messages for people, on standard error: what is wrong and what to do about it. Each
// condition is told once when it starts and once when it ends, never per frame, so that a
// log stays readable after weeks; standard output keeps the console lines scripts read.
#pragma once

#include <cstdint>

namespace cldiag {

// One line on standard error: "colourlink: ", the printf-style text, a line feed. A write
// that fails (closed or full standard error) is dropped, and so is a line that standard
// error cannot take without waiting (a pipe that nobody reads).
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

// The console lines of every frame on standard output ("got a packet", the trying line),
// which must never hold the frame loop: a line that standard output cannot take at once is
// dropped whole and counted. Standard error says so once when the dropping starts, and
// once, with the count, when lines have gone out for kLinesBackMs without a drop, so that a
// reader that keeps falling behind is one spell and not two lines per page it reads.
class frameLines {
 public:
  static constexpr int64_t kLinesBackMs = 2500;

  // True: print the line now. `fits`: standard output takes a line at once. The clock is
  // read only while lines are being dropped.
  bool admit(bool fits, int64_t (*clockMs)());

 private:
  Latch dropping_;
  unsigned long long dropped_ = 0;  // in the current spell
  int64_t lastDropMs_ = 0;
};

// Milliseconds of a steady clock; only differences mean anything.
int64_t SteadyMs();

}  // namespace cldiag
