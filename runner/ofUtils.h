// Clock, frame number and the data-directory rule for file names.
#pragma once

#include <cstdint>
#include <string>

#include "ofDataPath.h"

// Microseconds since ofSetupOpenGL, on the system's monotonic clock: changes to the wall
// clock do not move it, and in 64 bits it does not wrap for 292,000 years. The clock to
// compute with; the two below are narrower views of it.
int64_t ofGetElapsedTimeMicros();

// Milliseconds since ofSetupOpenGL, modulo 2^31: never negative, it runs from 0 to
// 2,147,483,647 and starts again from 0 every 24.86 days. The difference of two readings is
// then never out of int's range; when it is negative, adding 2^31 (in 64 bits) gives the time
// between them, if that is under 24.86 days.
int ofGetElapsedTimeMillis();

// Seconds since ofSetupOpenGL in single precision, in steps of a millisecond at first: the
// 64-bit millisecond count over 1000, without the wrap above. It does not go back, but its
// steps grow with the uptime: a quarter of a second from 24.86 days on, a second from 99.4 days,
// four seconds from 397.7 days.
float ofGetElapsedTimef();

// Display steps completed so far; 0 inside setup. The count itself is 64-bit; from
// 2,147,483,647 frames on (70 days at 352 frames a second, 414 at 60) this stays at
// 2,147,483,647.
int ofGetFrameNum();

// Stores the frame number; the runner calls it at the end of every display step.
void setFrameNum(int n);
void setFrameNum(int64_t n);
