#include "framePace.h"

#include <algorithm>

#include "ofRunnerInternal.h"

namespace clrunner {

namespace {

int64_t Now() { return elapsedMicrosSource(); }

void SleepFor(int64_t us) {
  if (us > 0) sleepMicros(us);
}

}  // namespace

void FramePace::LockTo(intptr_t socket) { lockSocket_ = socket < 0 ? -1 : socket; }

// As many frame starts as the cap's timer fits in a second: 63 of 16 ms. Whole
// milliseconds of the timer's clock never fit more.
size_t FramePace::LockAllowance(int64_t capMicros) const {
  if (capMicros <= 0) return lockStarts_.size();
  const int64_t allowance = (1000000 + capMicros - 1) / capMicros;
  return std::min(static_cast<size_t>(allowance), lockStarts_.size());
}

// Sized anew when the cap changes, forgetting the starts of the old one.
void FramePace::FitLockStarts(int64_t capMicros) {
  const size_t allowance = LockAllowance(capMicros);
  if (lockCount_ == allowance) return;
  lockCount_ = allowance;
  std::fill(lockStarts_.begin(), lockStarts_.begin() + allowance, INT64_MIN / 2);
  lockNext_ = 0;
}

// A frame for a record comes at most half a frame before it is due at the cap's pace (so
// never sooner than half a frame after the last, and records faster than the cap still
// give a frame's time between frames on average), and no more in any second than the
// allowance. The timer's own frames meet both, so without records the wait ends where the
// cap's would.
void FramePace::WaitForCap(int64_t rest, int64_t capMicros) {
  if (lockSocket_ < 0 || capMicros <= 0) {
    SleepFor(rest);
    return;
  }
  FitLockStarts(capMicros);
  const int64_t frame = capMicros;
  const int64_t now = Now();
  // While records come, the next is awaited half a frame past the cap's time: a server a
  // little slower than this cap is followed instead of overtaken by the timer.
  int64_t timerEnd = now + rest;
  if (lockFollowing_) timerEnd = std::max(timerEnd, lastUpdate_ + frame * 3 / 2);
  const int64_t allowed = lockStarts_[lockNext_] + 1000000;
  const int64_t earliest = std::max(lockDue_ - frame / 2, allowed);
  lockFollowing_ = false;
  if (earliest < timerEnd) {
    SleepFor(earliest - now);
    const int64_t left = timerEnd - Now();
    if (left > 0 && waitReadableMicros(lockSocket_, left)) {
      lockFollowing_ = true;
      return;
    }
  }
  SleepFor(std::max(timerEnd, allowed) - Now());
}

double FramePace::UnshownFrameMicros(int64_t capMicros) const {
  if (capMicros > 0) return static_cast<double>(capMicros);
  if (shownFrameMicros_ > 0.0) return shownFrameMicros_;
  if (paceFrames_ >= 2) return static_cast<double>(lastDisplay_ - paceSince_) / paceFrames_;
  return 1000000.0 / 60;
}

void FramePace::WaitUnshown(int64_t capMicros) {
  const int64_t frame = static_cast<int64_t>(UnshownFrameMicros(capMicros));
  SleepFor(std::min(frame, lastUpdate_ + frame - Now()));
}

// Kept whenever the cap has a frame, so that a lock that starts later counts the frames
// before it.
void FramePace::NoteUpdate(int64_t now, int64_t capMicros) {
  displayedSinceUpdate_ = false;
  lastUpdate_ = now;
  if (capMicros <= 0) return;
  FitLockStarts(capMicros);
  lockDue_ = std::max(lockDue_, now) + capMicros;
  lockStarts_[lockNext_] = now;
  lockNext_ = (lockNext_ + 1) % lockCount_;
}

void FramePace::NoteDisplay(int64_t now, bool firstFrame) {
  // A gap of a second or more is the window coming back, not its pace.
  if (firstFrame || now - lastDisplay_ >= 1000000) {
    paceSince_ = now;
    paceFrames_ = 0;
  } else if (++paceFrames_; now - paceSince_ >= 500000) {
    shownFrameMicros_ = static_cast<double>(now - paceSince_) / paceFrames_;
    paceSince_ = now;
    paceFrames_ = 0;
  }
  lastDisplay_ = now;
  displayedSinceUpdate_ = true;
}

}  // namespace clrunner
