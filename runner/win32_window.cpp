#include <windows.h>

#include <GL/freeglut.h>

#include "ofWindowSystem.h"

namespace ofInternal {

// Only the thread that made a window can destroy it, and closing it ends the program
// through GLUT, so there is nothing to watch.
void watchWindow() {}

bool windowExists(bool ask) {
  if (!ask) return true;
  const HDC dc = wglGetCurrentDC();
  return dc != nullptr && IsWindow(WindowFromDC(dc));
}

// Windows always frames a window, and GLUT's full-screen step allows for the frame.
bool bareWindow() { return false; }

// GLUT asks Win32 for the client area, which costs no round trip.
void windowSize(int* width, int* height) {
  *width = glutGet(GLUT_WINDOW_WIDTH);
  *height = glutGet(GLUT_WINDOW_HEIGHT);
}

}  // namespace ofInternal
