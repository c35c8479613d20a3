#include <windows.h>

#include <GL/freeglut.h>

#include "window_platform.h"

namespace clrunner {

// Only the thread that made a window can destroy it, and closing it ends the program
// through GLUT, so there is nothing to watch.
void WatchWindow() {}

bool WindowExists(bool ask) {
  if (!ask) return true;
  const HDC dc = wglGetCurrentDC();
  return dc != nullptr && IsWindow(WindowFromDC(dc));
}

// Windows always frames a window, and GLUT's full-screen step allows for the frame.
bool BareWindow() { return false; }

// GLUT asks Win32 for the client area, which costs no round trip.
void WindowSize(int* width, int* height) {
  *width = glutGet(GLUT_WINDOW_WIDTH);
  *height = glutGet(GLUT_WINDOW_HEIGHT);
}

// Win32 and WGL report failures through return values and end no process for them.
bool CatchWindowErrors(const std::function<void()>& call) {
  call();
  return false;
}

}  // namespace clrunner
