// Runner internals that tests reach: the clock source behind ofGetElapsedTimeMillis,
// the exit handler and the display step's projection. Not for application code.
#pragma once

namespace clrunner {

// Where ofGetElapsedTimeMillis (and so ofGetElapsedTimef, the frame-rate estimate and
// the frame-rate cap) reads the time. Defaults to glutGet(GLUT_ELAPSED_TIME).
using ClockSource = int (*)();
extern ClockSource elapsedMillisSource;
int GlutElapsedMillis();

// ofSetupScreen for a drawing area of w by h, which the display step has just taken.
void SetupScreen(int w, int h);

}  // namespace clrunner

// The exit handler that ofRunApp registers with atexit: calls exit() on the application
// object and deletes it. Does nothing when there is no object (before ofRunApp, or a
// second call).
void ofExitCallback();
