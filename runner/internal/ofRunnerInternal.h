// Runner internals that tests reach: the clock, the sleep and the socket wait behind every
// time the runner and the application use, the frame count, the exit handler and the
// display step's projection. Not for application code.
#pragma once

#include <cstdint>

namespace clrunner {

// Where the runner's clock reads the time: microseconds since ofSetupOpenGL. Everything
// that tells time reads it: ofGetElapsedTimeMicros, ofGetElapsedTimeMillis,
// ofGetElapsedTimef, the frame-rate estimate, the frame-rate cap and the pace of a window
// that is not shown. Defaults to MonotonicElapsedMicros.
using ClockSource = int64_t (*)();
extern ClockSource elapsedMicrosSource;
// The monotonic clock, from the reading StartClock took (ofSetupOpenGL calls it).
int64_t MonotonicElapsedMicros();
void StartClock();

// How every wait of the loop (the cap's, a window not shown, ofSleepMillis) passes us > 0
// microseconds. Defaults to the platform's sleep. A test that installs a sleep advancing
// its own clock source runs the loop's timing with no real time passing.
using SleepFunction = void (*)(int64_t us);
extern SleepFunction sleepMicros;

// How the frame lock's wait (ofLockFramesTo) waits up to us > 0 microseconds for a
// datagram on a socket: true as soon as one waits, false when the time passed. Defaults to
// the platform's WaitReadableMicros. A test installs one that advances its own clock to the
// arrival of a record it plays, or by the whole time when none comes.
using ReadableWait = bool (*)(intptr_t socket, int64_t us);
extern ReadableWait waitReadableMicros;

// Pointer motion over the program's window, as the window system queued it: the position in
// window pixels, and whether a button was held (a drag) or not.
struct PointerMotion {
  int x = 0;
  int y = 0;
  bool buttonHeld = false;
};

// How the cap's wait watches for pointer motion (ofWatchPointerDuringWait): waits up to
// us > 0 microseconds; true with *motion as soon as a motion of the window is taken off the
// window system's queue, false when the time passed. Defaults to the platform's
// WaitForPointerMotion. A test installs one that advances its own clock to the next motion
// of a schedule it plays, or by the whole time when none comes.
using PointerWait = bool (*)(int64_t us, PointerMotion* motion);
extern PointerWait waitPointerMicros;

// Sets the count of display steps completed, and the frame number with it, so that a test
// reaches counts past 2^31 without showing that many frames.
void SetFrameCount(int64_t n);

// ofSetupScreen for a drawing area of w by h, which the display step has just taken.
void SetupScreen(int w, int h);

}  // namespace clrunner

// The exit handler that ofRunApp registers with atexit: calls exit() on the application
// object and deletes it. Does nothing when there is no object (before ofRunApp, or a
// second call).
void ofExitCallback();
