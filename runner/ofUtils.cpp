#include "ofUtils.h"

#include <GL/freeglut.h>

#include "ofRunnerInternal.h"

namespace ofInternal {
int glutElapsedMillis() { return glutGet(GLUT_ELAPSED_TIME); }
ClockSource elapsedMillisSource = glutElapsedMillis;
}  // namespace ofInternal

namespace {
int numFrames = 0;
}  // namespace

int ofGetElapsedTimeMillis() { return ofInternal::elapsedMillisSource(); }

float ofGetElapsedTimef() { return ofGetElapsedTimeMillis() / 1000.0f; }

int ofGetFrameNum() { return numFrames; }

void setFrameNum(int n) { numFrames = n; }
