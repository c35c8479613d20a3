/*
 * Measures time from the origin StartClock sets and keeps the frame number; the readings go
 * through elapsedMicrosSource, as the frame loop's do, so both follow one clock.
 */
#include "ofUtils.h"

#include <climits>

#include "clock_platform.h"
#include "ofRunnerInternal.h"

namespace {
int64_t clockOrigin = 0;
int64_t numFrames = 0;
}  // namespace

namespace clrunner {
void StartClock() { clockOrigin = MonotonicMicros(); }
int64_t MonotonicElapsedMicros() { return MonotonicMicros() - clockOrigin; }
ClockSource elapsedMicrosSource = MonotonicElapsedMicros;
SleepFunction sleepMicros = SleepMicros;
ReadableWait waitReadableMicros = WaitReadableMicros;
}  // namespace clrunner

int64_t ofGetElapsedTimeMicros() { return clrunner::elapsedMicrosSource(); }

// The remainder is taken in 64 bits before the cast, so 2^31 ms gives 0 and not a negative int.
int ofGetElapsedTimeMillis() { return static_cast<int>(ofGetElapsedTimeMicros() / 1000 % (int64_t{1} << 31)); }

float ofGetElapsedTimef() { return static_cast<float>(ofGetElapsedTimeMicros() / 1000) / 1000.0f; }

int ofGetFrameNum() { return numFrames < INT_MAX ? static_cast<int>(numFrames) : INT_MAX; }

void setFrameNum(int n) { numFrames = n; }

void setFrameNum(int64_t n) { numFrames = n; }
