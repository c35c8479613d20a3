// Messages for people, on standard error: what is wrong and what to do about it. Each
// condition is told once when it starts and once when it ends, never per frame, so that a
// log stays readable after weeks; standard output keeps the console lines scripts read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace cldiag {

// One line on standard error: "colourlink: ", the printf-style text, a line feed. A write
// that fails (closed or full standard error) is dropped, and so is a line that standard
// error cannot take without waiting (a pipe that nobody reads).
#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
void Say(const char* format, ...);

// A condition that is told when it starts and when it ends. The line Say gives right after
// a start is held as the condition's own until its end, so that a status report can carry
// what still holds (HeldLines). Latches and Say belong to the frame loop's thread.
class Latch {
 public:
  Latch() = default;
  Latch(const Latch& other) : on_(other.on_) {}  // a copy holds no line of its own
  Latch& operator=(const Latch& other) {
    on_ = other.on_;
    return *this;
  }
  ~Latch();
  // True only when the latch was off: tell the start now.
  bool start();
  // True only when the latch was on: tell the end now.
  bool end();
  bool on() const { return on_; }

 private:
  bool on_ = false;
};

// The lines of the latches that are on, oldest first, at most `most` of them (without the
// "colourlink: " that Say puts first).
std::vector<std::string> HeldLines(std::size_t most);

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
