#include "ofUtils.h"

#include <GL/freeglut.h>

#include "ofRunnerInternal.h"

namespace clrunner {
int GlutElapsedMillis() { return glutGet(GLUT_ELAPSED_TIME); }
ClockSource elapsedMillisSource = GlutElapsedMillis;
}  // namespace clrunner

namespace {
int numFrames = 0;
}  // namespace

int ofGetElapsedTimeMillis() { return clrunner::elapsedMillisSource(); }

float ofGetElapsedTimef() { return ofGetElapsedTimeMillis() / 1000.0f; }

int ofGetFrameNum() { return numFrames; }

void setFrameNum(int n) { numFrames = n; }
