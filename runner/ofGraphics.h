// Background colour, per-frame clear flag, drawing colour and the pixel projection.
// Needs the window's GL context (ofSetupOpenGL) for everything that touches OpenGL.
#pragma once

// Background from 0..255 values: stores (r/255, g/255, b/255, 1) as floats, unclamped
// (OpenGL clamps when it clears). With auto-clear on it only stores the colour (no GL
// call); with auto-clear off it also clears the colour and depth buffers at once.
void ofBackground(int r, int g, int b);

// Auto-clear: on (the default) clears the window with the background every frame; off
// clears only in the first three frames.
void ofSetBackgroundAuto(bool on);
bool ofbClearBg();

// The four background floats, red first; valid for the life of the process.
float* ofBgColorPtr();

// Drawing colour (OpenGL's current colour): each channel / 255, clamped to 0..1.
void ofSetColor(int r, int g, int b);          // alpha 1
void ofSetColor(int r, int g, int b, int a);
void ofSetColor(int hexColor);                  // 0xRRGGBB; higher bits ignored

// Projection and model-view for this frame: the z = 0 plane maps one unit per window
// pixel, origin top-left, y downward (60 degree perspective, eye at the distance that
// makes the window's height fit). A height of 0 is treated as 1.
void ofSetupScreen();
