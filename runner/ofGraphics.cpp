/*
 * Keeps the background state that the display step reads through ofbClearBg and ofBgColorPtr, sets
 * OpenGL's current colour and builds the matrices for pixel coordinates. ofBackground itself
 * touches OpenGL only with auto-clear off. ofSetupScreen asks for the window's size and passes it
 * to clrunner::SetupScreen, which the display step calls directly with the size it already has.
 */
#include "ofGraphics.h"

#include <GL/glu.h>

#include <cmath>

#include "ofRunnerInternal.h"
#include "window_platform.h"

namespace {
float bgColor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
bool bBakgroundAuto = true;

float channel(int v) {
  float f = static_cast<float>(v / 255.0);
  if (f < 0.0f) return 0.0f;
  if (f >= 1.0f) return 1.0f;
  return f;
}
}  // namespace

void ofBackground(int r, int g, int b) {
  bgColor[0] = static_cast<float>(r / 255.0);
  bgColor[1] = static_cast<float>(g / 255.0);
  bgColor[2] = static_cast<float>(b / 255.0);
  bgColor[3] = 1.0f;
  if (!bBakgroundAuto) {
    glClearColor(bgColor[0], bgColor[1], bgColor[2], bgColor[3]);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }
}

void ofSetBackgroundAuto(bool on) { bBakgroundAuto = on; }

bool ofbClearBg() { return bBakgroundAuto; }

float* ofBgColorPtr() { return bgColor; }

// glColor3f should set alpha to 1, but Mesa keeps the alpha of an earlier glColor4f.
void ofSetColor(int r, int g, int b) { glColor4f(channel(r), channel(g), channel(b), 1.0f); }

void ofSetColor(int r, int g, int b, int a) {
  glColor4f(channel(r), channel(g), channel(b), channel(a));
}

void ofSetColor(int hexColor) {
  ofSetColor((hexColor >> 16) & 0xFF, (hexColor >> 8) & 0xFF, hexColor & 0xFF);
}

void ofSetupScreen() {
  int w = 0, h = 0;
  clrunner::WindowSize(&w, &h);
  clrunner::SetupScreen(w, h);
}

void clrunner::SetupScreen(int w, int h) {
  // A minimised window reports height 0; a height of 1 keeps the matrices finite.
  if (h < 1) h = 1;

  const float fov = 60.0f;
  const float halfW = w / 2.0f;
  const float halfH = h / 2.0f;
  const float halfAngle = static_cast<float>(fov * 3.141592653589793 / 360.0);
  const float t = std::tan(halfAngle);
  // Half the height over tan(30 degrees): for 600 pixels the eye stands about 519.6 away, where 60
  // degrees span exactly 600 units.
  const float dist = halfH / t;
  const float nearDist = dist / 10.0f;
  const float farDist = dist * 10.0f;
  const float aspect = static_cast<float>(w) / static_cast<float>(h);

  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluPerspective(fov, aspect, nearDist, farDist);
  // The eye goes into the projection matrix, which leaves the model-view with the flip alone.
  gluLookAt(halfW, halfH, dist, halfW, halfH, 0.0, 0.0, 1.0, 0.0);

  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  // The translation reaches a vertex first: y becomes y - h, then h - y, so y = 0 lands at the top
  // edge.
  glScalef(1.0f, -1.0f, 1.0f);
  glTranslatef(0.0f, static_cast<float>(-h), 0.0f);
}
