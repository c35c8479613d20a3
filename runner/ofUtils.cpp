#include "ofUtils.h"

#include <GL/freeglut.h>

namespace {
int numFrames = 0;
}

int ofGetElapsedTimeMillis() { return glutGet(GLUT_ELAPSED_TIME); }

float ofGetElapsedTimef() { return ofGetElapsedTimeMillis() / 1000.0f; }

int ofGetFrameNum() { return numFrames; }

void setFrameNum(int n) { numFrames = n; }

std::string ofToDataPath(std::string path) {
  if (!path.empty() && path[0] == '/') return path;
  if (path.compare(0, 5, "data/") == 0) return path;
  return "data/" + path;
}
