#include "ofUtils.h"

#include <GL/freeglut.h>

#include "ofRunnerInternal.h"

namespace ofInternal {
int glutElapsedMillis() { return glutGet(GLUT_ELAPSED_TIME); }
ClockSource elapsedMillisSource = glutElapsedMillis;
}  // namespace ofInternal

namespace {
int numFrames = 0;
std::string dataRoot = "data/";
}  // namespace

int ofGetElapsedTimeMillis() { return ofInternal::elapsedMillisSource(); }

float ofGetElapsedTimef() { return ofGetElapsedTimeMillis() / 1000.0f; }

int ofGetFrameNum() { return numFrames; }

void setFrameNum(int n) { numFrames = n; }

std::string ofToDataPath(std::string path) {
  if (!path.empty() && path[0] == '/') return path;
  if (path.compare(0, dataRoot.size(), dataRoot) == 0) return path;
  return dataRoot + path;
}

void ofSetDataPathRoot(std::string root) {
  if (root.empty()) root = "data/";
  if (root.back() != '/') root += '/';
  dataRoot = root;
}
