// What the frame loop asks the window system directly, past GLUT, behind an interface
// that names no type of the platform. One file implements it per window system, chosen by
// runner/CMakeLists.txt: x11_window.cpp (Xlib and GLX) or win32_window.cpp.
#pragma once

#include <functional>

namespace clrunner {

// Starts watching the window of the current GL context. Another client of the X server
// may destroy it, and GLUT takes no notice: its next request on the window would draw an
// X error, whose default handling ends the process with status 1. Errors about the
// watched window mark it as gone instead; any other error goes to the handler this one
// replaced.
void WatchWindow();

// False once the window is known to be gone. With `ask`, one round trip to the window
// system makes sure; without, only what earlier requests found out counts.
bool WindowExists(bool ask);

// True when no window manager frames the current window or offers full screen. GLUT's
// full-screen step then moves the window back by its position as if that were a frame's
// border, so a window placed at (x, y) lands at (-x, -y) and leaves the screen uncovered;
// the runner covers the screen itself instead.
bool BareWindow();

// The current window's drawing-area size, as GLUT_WINDOW_WIDTH and GLUT_WINDOW_HEIGHT
// give it. On X11 each of GLUT's queries costs two round trips to the X server, and a busy
// server (many windows on one screen) makes each of them wait: for the watched window the
// size is asked once, and again only after the server announced that it changed. 0 by 0
// once the window is gone.
void WindowSize(int* width, int* height);

// Runs `call`, which makes requests on the current GL context's display, with the errors
// they draw caught instead of ending the process, and waits for the replies. True when
// one was caught. An error about the watched window marks it as gone here too. Win32
// reports failures through return values, so there it only runs `call` and gives false.
bool CatchWindowErrors(const std::function<void()>& call);

}  // namespace clrunner
