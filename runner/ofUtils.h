// Clock, frame number and the data-directory rule for file names.
#pragma once

#include <string>

// Milliseconds since the window system was initialised by ofSetupOpenGL
// (glutGet(GLUT_ELAPSED_TIME)).
int ofGetElapsedTimeMillis();

// The same reading as single-precision seconds (ms / 1000.0f): steps of a millisecond.
float ofGetElapsedTimef();

// Display steps completed so far; 0 inside setup.
int ofGetFrameNum();

// Stores the frame number; the runner calls it at the end of every display step.
void setFrameNum(int n);

// A path that starts with "/" or with exactly the data root ("data/" unless set) is
// returned unchanged; any other path gets the root as prefix (an empty path gives the
// root). Nothing is normalised and the file need not exist.
std::string ofToDataPath(std::string path);

// Makes `root` the data directory in place of "data/"; a missing trailing "/" is added.
// An empty root brings back "data/". Call it before anything reads a file.
void ofSetDataPathRoot(std::string root);
