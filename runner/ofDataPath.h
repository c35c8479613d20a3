// The data-directory rule for file names. Apart from the rest of the runner so that the
// settings, and headless tools built on them, need no window system.
#pragma once

#include <string>

// A path that starts with "/" or with exactly the data root ("data/" unless set) is
// returned unchanged; any other path gets the root as prefix (an empty path gives the
// root). Nothing is normalised and the file need not exist.
std::string ofToDataPath(std::string path);

// Makes `root` the data directory in place of "data/"; a missing trailing "/" is added.
// An empty root brings back "data/". Call it before anything reads a file.
void ofSetDataPathRoot(std::string root);
