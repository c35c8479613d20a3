// What the frame loop asks the window system directly, past GLUT, behind an interface
// that names no type of the platform. One file implements it per window system, chosen by
// runner/CMakeLists.txt: x11_window.cpp (Xlib and GLX) or win32_window.cpp; window.cpp holds
// what they share.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "ofRunnerInternal.h"

namespace clrunner {

// Starts watching the window of the current GL context. Another client of the X server
// may destroy it, and GLUT takes no notice: its next request on the window would draw an
// X error, whose default handling ends the process with status 1. Errors about the
// watched window mark it as gone instead; any other error goes to the handler this one
// replaced. On X11 it also takes over Xlib's I/O error handling: a connection to the X
// display that breaks ends the program with one line on standard error, "colourlink: lost
// the connection to the X display ':N' (the X server ended or the network to it went
// away); ending with status 4", and exit(kDisplayLostStatus), so the application's exit
// handler runs (GLUT's, which would close the dead display, does not).
void WatchWindow();

// From now on the window manager's close request for the watched window (X11:
// WM_DELETE_WINDOW; Win32: WM_CLOSE, as Alt+F4 gives) is ignored instead of ending the
// program, and the first one says so on standard error: "colourlink: the window manager's
// close is ignored; a stop signal (SIGTERM, as systemctl stop sends) ends the program".
void IgnoreCloseRequests();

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

// Waits up to us > 0 microseconds for pointer motion over the watched window: true with
// *motion as soon as one is queued (the oldest; the others stay for the next call), false
// when the time passed. Every other event stays queued, in its order, for GLUT's loop. X11
// watches the display connection; Win32 only sleeps the time and gives false.
bool WaitForPointerMotion(int64_t us, PointerMotion* motion);

// Exit statuses for a window system that goes away under the program, so that a service
// manager can tell them from Escape and from the window manager's close, which end with 0,
// and from a bad option (2).
// - kWindowDestroyedStatus: another program destroyed the window without a close request.
// - kDisplayLostStatus (X11): the connection to the X display broke (the X server ended, or
//   the network to it went away). Xlib would end with 1 and its own text.
constexpr int kWindowDestroyedStatus = 3;
constexpr int kDisplayLostStatus = 4;

// Ends the program because the window is gone: one line on standard error,
// "colourlink: the window was destroyed by another program without a close request;
// ending with status 3", then exit(kWindowDestroyedStatus), so the exit handlers run.
[[noreturn]] void EndWithoutWindow();

// Titles at most this many bytes long, as UTF-8.
constexpr size_t kWindowTitleMaxBytes = 256;

// The title as the window shows it, from text meant as UTF-8: each maximal ill-formed
// sequence (a stray byte, a cut or overlong sequence, a surrogate, a code beyond U+10FFFF)
// becomes one U+FFFD; control characters (U+0000 to U+001F, U+007F to U+009F: tab and line
// feed among them) become a space; the result is cut to kWindowTitleMaxBytes at the end of
// the last whole character that fits.
std::string WindowTitle(const std::string& text);

// The Latin-1 bytes of well-formed UTF-8, for the X11 property type STRING; false when a
// character lies beyond U+00FF.
bool Latin1Of(const std::string& utf8, std::string* latin1);

// Shows `utf8`, a title as WindowTitle gives it, on the current window: on X11 as
// _NET_WM_NAME (UTF8_STRING) and as WM_NAME (STRING in Latin-1 where every character has
// one, else compound text, else UTF8_STRING); on Win32 through the window's wide-character
// text.
void SetWindowTitleUtf8(const std::string& utf8);

}  // namespace clrunner
