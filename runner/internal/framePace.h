// The pace the loop keeps beyond the cap's own wait: frames that follow a socket's records
// (ofLockFramesTo), and the pace of a window that is not shown, whose update steps no
// buffer swap paces. The cap itself (its frame time, the reading before the last update)
// is the loop's state in ofAppRunner.cpp; the loop passes the cap's frame in, `capMicros`:
// 0 with the cap off, and also for a cap whose whole-millisecond frame is 0 ms (a rate above
// 1000), which waits for nothing. Times are microseconds of the runner's clock
// (elapsedMicrosSource); every wait goes through the runner's sleep and socket wait.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace clrunner {

class FramePace {
 public:
  // The socket whose records end the cap's wait (a socket handle of the platform); -1
  // turns the lock off.
  void LockTo(intptr_t socket);

  // The cap's wait before an update step, `rest` microseconds of it left. Locked, a record
  // on the socket ends it, within the cap's allowance (see ofLockFramesTo); otherwise, or
  // with a frame of 0, it sleeps the rest.
  void WaitForCap(int64_t rest, int64_t capMicros);

  // Whether a display step came since the last update step. When none did, the loop waits
  // out a frame of the pace from the last update's start: the cap's frame when it has
  // one, else the pace the display steps had, or 60 Hz for a window never shown.
  bool ShownSinceUpdate() const { return displayedSinceUpdate_; }
  void WaitUnshown(int64_t capMicros);

  // The start of an update step, and the end of a display step (after the swap).
  void NoteUpdate(int64_t now, int64_t capMicros);
  void NoteDisplay(int64_t now, bool firstFrame);

 private:
  double UnshownFrameMicros(int64_t capMicros) const;
  size_t LockAllowance(int64_t capMicros) const;
  void FitLockStarts(int64_t capMicros);

  // The lock: its socket, and the starts of the last frames the cap allowed, oldest first
  // from lockNext_, to keep any second to the cap's count of frames. A cap of 1000 a second
  // (1 ms frames) fits 1000 frames in a second; held in place, so that no frame allocates.
  intptr_t lockSocket_ = -1;
  std::array<int64_t, 1000> lockStarts_{};
  size_t lockCount_ = 0;  // the starts kept: the allowance of the cap
  size_t lockNext_ = 0;
  // Where the next frame is due at the cap's pace; a frame may come half a frame before.
  int64_t lockDue_ = INT64_MIN / 2;
  bool lockFollowing_ = false;  // the last wait ended for a record

  // The pace of a window not shown, measured while it was: frames over at least half a
  // second of display steps, so that a burst of a few fast frames does not set it.
  bool displayedSinceUpdate_ = true;
  int64_t lastUpdate_ = 0;
  int64_t lastDisplay_ = 0;
  int64_t paceSince_ = 0;
  int paceFrames_ = 0;
  double shownFrameMicros_ = 0.0;  // 0 until a half second has been measured
};

}  // namespace clrunner
