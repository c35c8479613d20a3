// Clock, frame number and the data-directory rule for file names.
#pragma once

#include <string>

#include "ofDataPath.h"

// Milliseconds since the window system was initialised by ofSetupOpenGL
// (glutGet(GLUT_ELAPSED_TIME)).
int ofGetElapsedTimeMillis();

// The same reading as single-precision seconds (ms / 1000.0f): steps of a millisecond.
float ofGetElapsedTimef();

// Display steps completed so far; 0 inside setup.
int ofGetFrameNum();

// Stores the frame number; the runner calls it at the end of every display step.
void setFrameNum(int n);
