/*
 * Prefixes file names with a root that keeps its trailing slash, so "database" is not mistaken for
 * a path under "data/".
 */
#include "ofDataPath.h"

namespace {
std::string dataRoot = "data/";
}  // namespace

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
