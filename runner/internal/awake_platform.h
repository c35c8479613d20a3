// Keeping the display awake for a screen nobody attends: no screen saver, no display power
// saving, while the program runs. One file implements it per window system, chosen by
// runner/CMakeLists.txt: x11_awake.cpp or win32_awake.cpp.
#pragma once

namespace clrunner {

// Holds off the screen saver and the display's power saving for the display of the current
// GL context. X11: suspends the screen saver through the MIT-SCREEN-SAVER extension (where
// the server lacks it, the core screen saver's timeout is set to 0) and disables DPMS when
// the display has it and it is on; a display without DPMS is left as it is, silently. It
// works on a connection of its own, so that GLUT closing its connection first (the window
// manager's close) leaves the settings to be given back. Windows: SetThreadExecutionState
// asks for the display and the system to stay on. Says nothing; a second call does nothing.
void HoldDisplayAwake();

// Gives back what HoldDisplayAwake changed: the suspension ends, DPMS and the core timeout
// are set as they were. Does nothing when nothing is held.
void GiveBackDisplay();

// While the display is held: true puts it to sleep (X11: DPMS forced off where the display
// has it, else the screen saver's suspension lifted and the screen saver forced on;
// Windows: SC_MONITORPOWER), false wakes it and holds it awake again. X11 also records a
// start of HoldDisplayAwake on the root window (_COLOURLINK_DISPLAY_FOUND: what the first
// start found), so that a start after one that was killed gives back what the first found.
void SetDisplayAsleep(bool asleep);

}  // namespace clrunner
