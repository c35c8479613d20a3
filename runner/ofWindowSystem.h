// What the frame loop asks the window system directly, past GLUT. One file per window
// system implements it (x11_window.cpp, win32_window.cpp), chosen by the build.
#pragma once

namespace ofInternal {

// Starts watching the window of the current GL context. Another client of the X server
// may destroy it, and GLUT takes no notice: its next request on the window would draw an
// X error, whose default handling ends the process with status 1. Such errors now mark
// the window as gone; any other error is handled as before.
void watchWindow();

// False once the window is known to be gone. With `ask`, one round trip to the window
// system makes sure; without, only what earlier requests found out counts.
bool windowExists(bool ask);

// True when no window manager frames the current window or offers full screen. GLUT's
// full-screen step then moves the window back by its position as if that were a frame's
// border, so a window placed at (x, y) lands at (-x, -y) and leaves the screen uncovered;
// the runner covers the screen itself instead.
bool bareWindow();

// The current window's drawing-area size, as GLUT_WINDOW_WIDTH and GLUT_WINDOW_HEIGHT
// give it. On X11 each of GLUT's queries costs two round trips to the X server, and a busy
// server (many windows on one screen) makes each of them wait: for the watched window the
// size is asked once, and again only after the server announced that it changed. 0 by 0
// once the window is gone.
void windowSize(int* width, int* height);

}  // namespace ofInternal
