// Driving and reading a window on an X server from a test: its own connection to the
// display named, real input through the XTest extension, pixels read back with
// XGetImage. Without a window manager a program's window is the only child of the root,
// has no title, and may sit partly off screen (at -1, -1): pixel reads cover only the
// part on screen.
//
// Window and key symbols are plain XIDs (unsigned long) so that this header does not
// pull in Xlib; use the XK_ names of <X11/keysym.h> for keys.
#pragma once

#include <set>
#include <string>

#include "waiting.h"

typedef struct _XDisplay Display;

namespace cltest {

struct Rgb {
  int r = 0, g = 0, b = 0;
};
bool operator==(const Rgb& a, const Rgb& b);
std::string ToString(const Rgb& c);  // "(r, g, b)"

struct WindowGeometry {
  int x = 0, y = 0;           // position of the drawing area's top-left corner on the root
  int width = 0, height = 0;  // drawing-area size
};

class XClient {
 public:
  // Connects to the display, e.g. ":5". ok() tells whether it did and XTest is there.
  explicit XClient(const std::string& displayName);
  ~XClient();
  XClient(const XClient&) = delete;
  XClient& operator=(const XClient&) = delete;

  bool ok() const { return display_ != nullptr && xtest_; }
  Display* display() const { return display_; }

  // The only viewable top-level window of the default screen (unmapped and 1x1 ones do not
  // count); 0 when there is none, it is not mapped yet, or there are several.
  unsigned long onlyTopLevel() const;
  // A viewable top-level window that is not in `known`; 0 when there is none (for screens
  // that hold several programs' windows).
  unsigned long newTopLevel(const std::set<unsigned long>& known) const;
  // Polls for onlyTopLevel() up to timeoutMs; 0 on time-out.
  unsigned long waitForOnlyTopLevel(int timeoutMs) const;
  // True once the window is viewable (mapped, and its parents too), within timeoutMs.
  bool waitForMapped(unsigned long window, int timeoutMs) const;
  // True once the window exists and is unmapped, within timeoutMs.
  bool waitForUnmapped(unsigned long window, int timeoutMs) const;
  // False when the window does not exist (any more).
  bool geometry(unsigned long window, WindowGeometry* out) const;
  // Waits until the window's drawing area is width x height.
  bool waitForSize(unsigned long window, int width, int height, int timeoutMs) const;
  // An 8-bit property of the window as stored, e.g. "_NET_WM_NAME": its bytes and the name
  // of its type ("UTF8_STRING", "STRING"). False when the window or the property is not
  // there.
  bool textProperty(unsigned long window, const std::string& name, std::string* bytes, std::string* type) const;

  // Input, processed by the server before these return. Pointer positions are window
  // pixels from the drawing area's top-left corner; the server clamps to the screen.
  bool movePointer(unsigned long window, int x, int y) const;
  bool movePointerOnRoot(int x, int y) const;   // root-window pixels
  bool pressButton(int xButton) const;          // X numbering: 1 left, 2 middle, 3 right
  bool releaseButton(int xButton) const;
  bool pressKey(unsigned long keysym) const;
  bool releaseKey(unsigned long keysym) const;
  bool tapKey(unsigned long keysym) const;      // press then release
  // Keyboard focus to the window (0: back to following the pointer).
  bool focus(unsigned long window) const;
  // The window manager's close: a WM_DELETE_WINDOW message to the window. False when the
  // window does not offer WM_DELETE_WINDOW in WM_PROTOCOLS, or is gone.
  bool requestClose(unsigned long window) const;

  // The screen saver as the MIT-SCREEN-SAVER extension reports it for the default screen.
  struct ScreenSaver {
    bool on = false;            // the screen saver is active
    unsigned long idleMs = 0;   // since the last input
  };
  // False when the extension is missing or the query fails.
  bool screenSaver(ScreenSaver* out) const;
  // The core screen saver's timeout, in seconds (0: never).
  bool setScreenSaverTimeout(int seconds) const;

  // One pixel in window coordinates; false when it is off screen or the read fails.
  bool pixel(unsigned long window, int x, int y, Rgb* out) const;
  // Mean colour of the on-screen part of the window, each channel rounded to nearest.
  bool averageColour(unsigned long window, Rgb* out) const;
  // Polls averageColour until `accept` takes the reading; *last gets the final reading
  // either way.
  template <typename Accept>
  bool waitFor(unsigned long window, Accept accept, int timeoutMs, Rgb* last = nullptr) const {
    Rgb seen;
    const bool ok = PollUntil(timeoutMs, [&] { return averageColour(window, &seen) && accept(seen); });
    if (last != nullptr) *last = seen;
    return ok;
  }
  // waitFor a colour with every channel within tolerance of want.
  bool waitForColour(unsigned long window, Rgb want, int tolerance, int timeoutMs,
                     Rgb* last = nullptr) const;
  // Writes the on-screen part of the window as a binary PPM (P6).
  bool saveScreenshot(unsigned long window, const std::string& path) const;

 private:
  Display* display_ = nullptr;
  bool xtest_ = false;
};

}  // namespace cltest
