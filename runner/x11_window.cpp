// The one X error handler of the process: it marks the watched window as gone, swallows
// the errors of calls made under CatchWindowErrors, and hands the rest to the handler it
// replaced (Xlib's default ends the process). With it comes the I/O error handler, which
// names the display whose connection broke.
// First: Xlibint.h defines min and max as macros, which break the standard headers.
#include "window_platform.h"

#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xlibint.h>  // XESetWireToEvent
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// GLX's errors about drawables, from its protocol (offsets from the extension's first
// error code).
constexpr int kGLXBadDrawable = 2;
constexpr int kGLXBadCurrentWindow = 5;
constexpr int kGLXBadCurrentDrawable = 11;
constexpr int kGLXBadWindow = 12;

XID watched = 0;
// Its display, kept: GL's own queries for the current display and drawable make a system
// call each (a check for fork), three a frame that the loop need not pay.
Display* watchedDisplay = nullptr;
int glxErrorBase = -1;
bool gone = false;
bool doubt = false;  // a GLX error about a drawable: the next check asks the server
bool installed = false;
XErrorHandler before = nullptr;
bool catching = false;  // inside CatchWindowErrors
bool caught = false;

// The window's size, asked once and then again only after the X server told of a change
// (a ConfigureNotify, which GLUT selects for its windows). A query costs a round trip to
// the X server, and a server shared by many windows makes each of them wait.
using WireToEvent = Bool (*)(Display*, XEvent*, xEvent*);
WireToEvent convertConfigure = nullptr;
bool hooked = false;     // the first watched window's display converts through noteConfigure
bool tracking = false;   // ConfigureNotify reaches us, so sizeKnown can be trusted
bool sizeKnown = false;
int knownWidth = 0, knownHeight = 0;

// Sees every ConfigureNotify as Xlib reads it off the wire, before GLUT takes it.
Bool noteConfigure(Display* dpy, XEvent* out, xEvent* wire) {
  const Bool converted = convertConfigure(dpy, out, wire);
  if (converted && out->type == ConfigureNotify && out->xconfigure.window == watched) sizeKnown = false;
  return converted;
}

// The window manager's close request (WM_DELETE_WINDOW) dropped as Xlib reads it, before
// GLUT, which would end the program, sees it; said once.
WireToEvent convertClientMessage = nullptr;
Atom wmProtocols = 0, wmDeleteWindow = 0;
bool closeSaid = false;

Bool dropCloseRequest(Display* dpy, XEvent* out, xEvent* wire) {
  const Bool converted = convertClientMessage(dpy, out, wire);
  if (converted && out->type == ClientMessage && out->xclient.window == watched &&
      out->xclient.message_type == wmProtocols && out->xclient.format == 32 &&
      static_cast<Atom>(out->xclient.data.l[0]) == wmDeleteWindow) {
    if (!closeSaid) {
      std::fputs("colourlink: the window manager's close is ignored; a stop signal (SIGTERM, as systemctl stop "
                 "sends) ends the program\n",
                 stderr);
      std::fflush(stderr);
      closeSaid = true;
    }
    return False;
  }
  return converted;
}

int noteError(Display* dpy, XErrorEvent* error) {
  const int code = error->error_code;
  if (catching) caught = true;
  if (watched != 0 && (code == BadWindow || code == BadDrawable) && error->resourceid == watched) {
    gone = true;
    return 0;
  }
  if (catching) return 0;
  if (glxErrorBase >= 0) {
    const int glx = code - glxErrorBase;
    if (glx == kGLXBadDrawable || glx == kGLXBadCurrentWindow || glx == kGLXBadCurrentDrawable || glx == kGLXBadWindow) {
      doubt = true;
      return 0;
    }
  }
  return before != nullptr ? before(dpy, error) : 0;
}

bool displayLost = false;

// Registered after GLUT's own exit handler, so it runs before it: GLUT's closes the dead
// display, and GL's part of that asks for an extension and prints that it is missing.
// The application's exit handler has run by then.
void skipClosingLostDisplay() {
  if (!displayLost) return;
  std::fflush(nullptr);
  _exit(clrunner::kDisplayLostStatus);
}

// Xlib calls it once the connection is unusable and ends the process with status 1 when
// it returns; the exit handlers it runs must not come back here through a late request.
int noteLostDisplay(Display* dpy) {
  if (displayLost) _exit(clrunner::kDisplayLostStatus);
  displayLost = true;
  char line[512];
  std::snprintf(line, sizeof line,
                "colourlink: lost the connection to the X display '%s' (the X server ended or the network to "
                "it went away); ending with status %d\n",
                DisplayString(dpy), clrunner::kDisplayLostStatus);
  std::fputs(line, stderr);
  std::fflush(stderr);
  std::exit(clrunner::kDisplayLostStatus);
}

void installHandler(Display* dpy) {
  if (installed) return;
  installed = true;
  int eventBase = 0;
  if (!glXQueryExtension(dpy, &glxErrorBase, &eventBase)) glxErrorBase = -1;
  before = XSetErrorHandler(noteError);
  XSetIOErrorHandler(noteLostDisplay);
  std::atexit(skipClosingLostDisplay);
}

}  // namespace

namespace clrunner {

void WatchWindow() {
  Display* dpy = glXGetCurrentDisplay();
  watched = glXGetCurrentDrawable();
  watchedDisplay = watched != 0 ? dpy : nullptr;
  sizeKnown = false;
  if (dpy == nullptr || watched == 0) return;
  installHandler(dpy);
  if (hooked) return;
  hooked = true;
  XWindowAttributes attributes;
  if (XGetWindowAttributes(dpy, watched, &attributes) && (attributes.your_event_mask & StructureNotifyMask)) {
    convertConfigure = XESetWireToEvent(dpy, ConfigureNotify, noteConfigure);
    tracking = convertConfigure != nullptr;
    if (!tracking) XESetWireToEvent(dpy, ConfigureNotify, convertConfigure);
  }
}

void IgnoreCloseRequests() {
  Display* dpy = watchedDisplay;
  if (dpy == nullptr || convertClientMessage != nullptr) return;
  wmProtocols = XInternAtom(dpy, "WM_PROTOCOLS", False);
  wmDeleteWindow = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
  convertClientMessage = XESetWireToEvent(dpy, ClientMessage, dropCloseRequest);
  if (convertClientMessage == nullptr) XESetWireToEvent(dpy, ClientMessage, nullptr);
}

bool WindowExists(bool ask) {
  Display* dpy = watchedDisplay;
  if ((ask || doubt) && !gone && dpy != nullptr && watched != 0) {
    doubt = false;
    XWindowAttributes attributes;
    XGetWindowAttributes(dpy, watched, &attributes);  // a BadWindow reply marks it gone
  }
  return !gone;
}

bool BareWindow() {
  Display* dpy = glXGetCurrentDisplay();
  const Window window = glXGetCurrentDrawable();
  if (dpy == nullptr || window == 0) return false;
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(dpy, window, &root, &parent, &children, &count)) return false;
  if (children != nullptr) XFree(children);
  if (parent != root) return false;
  // A window manager that does not reparent still announces itself on the root.
  const Atom check = XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", True);
  if (check == None) return true;
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  XGetWindowProperty(dpy, root, check, 0, 1, False, AnyPropertyType, &type, &format, &items, &after, &data);
  if (data != nullptr) XFree(data);
  return items == 0;
}

void WindowSize(int* width, int* height) {
  *width = *height = 0;
  Display* dpy = watchedDisplay;
  GLXDrawable window = watched;
  if (dpy == nullptr) {
    dpy = glXGetCurrentDisplay();
    window = glXGetCurrentDrawable();
  }
  if (dpy == nullptr || window == 0 || gone) return;
  const bool known = tracking && window == watched;
  if (!known || !sizeKnown) {
    // Trusted from here on: a change that the reply misses comes as an event after it.
    sizeKnown = known;
    Window root = 0;
    int x = 0, y = 0;
    unsigned int w = 0, h = 0, border = 0, depth = 0;
    if (!XGetGeometry(dpy, window, &root, &x, &y, &w, &h, &border, &depth)) {
      sizeKnown = false;
      return;
    }
    knownWidth = static_cast<int>(w);
    knownHeight = static_cast<int>(h);
  }
  *width = knownWidth;
  *height = knownHeight;
}

void SetWindowTitleUtf8(const std::string& utf8) {
  Display* dpy = glXGetCurrentDisplay();
  const Window window = glXGetCurrentDrawable();
  if (dpy == nullptr || window == 0) return;
  const Atom utf8String = XInternAtom(dpy, "UTF8_STRING", False);
  const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
  const int size = static_cast<int>(utf8.size());
  XChangeProperty(dpy, window, XInternAtom(dpy, "_NET_WM_NAME", False), utf8String, 8, PropModeReplace, bytes, size);
  // WM_NAME for window managers that read no _NET_WM_NAME: STRING is Latin-1 by
  // definition, and compound text reaches beyond it where the locale's converters can.
  std::string latin1;
  if (Latin1Of(utf8, &latin1)) {
    XChangeProperty(dpy, window, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(latin1.data()), static_cast<int>(latin1.size()));
  } else {
    char* list[] = {const_cast<char*>(utf8.c_str())};
    XTextProperty text{};
    if (Xutf8TextListToTextProperty(dpy, list, 1, XCompoundTextStyle, &text) == Success) {
      XSetWMName(dpy, window, &text);
    } else {
      XChangeProperty(dpy, window, XA_WM_NAME, utf8String, 8, PropModeReplace, bytes, size);
    }
    if (text.value != nullptr) XFree(text.value);
  }
  XFlush(dpy);
}

}  // namespace clrunner

namespace {

// GLUT selects the input extension's events where the X server has it, and the server then
// sends those instead of the core MotionNotify; -1 where it has not.
int inputOpcode = -1;
bool inputOpcodeAsked = false;

Bool isMotion(Display*, XEvent* event, XPointer) {
  if (event->type == MotionNotify) return event->xmotion.window == watched;
  return event->type == GenericEvent && inputOpcode >= 0 && event->xcookie.extension == inputOpcode &&
         event->xcookie.evtype == XI_Motion;
}

constexpr unsigned int kButtonMasks = Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask;

// The motion in an event that isMotion took; false for another window's.
bool motionOf(Display* dpy, XEvent* event, clrunner::PointerMotion* motion) {
  if (event->type == MotionNotify) {
    motion->x = event->xmotion.x;
    motion->y = event->xmotion.y;
    motion->buttonHeld = (event->xmotion.state & kButtonMasks) != 0;  // GLUT's own test for a drag
    return true;
  }
  if (!XGetEventData(dpy, &event->xcookie)) return false;
  const auto* device = static_cast<const XIDeviceEvent*>(event->xcookie.data);
  const bool ours = device->event == watched;
  if (ours) {
    // As GLUT passes them on: the window's coordinates, cut to whole pixels.
    motion->x = static_cast<int>(device->event_x);
    motion->y = static_cast<int>(device->event_y);
    motion->buttonHeld = false;
    for (int button = 1; button <= 5 && button < device->buttons.mask_len * 8; ++button) {
      if (XIMaskIsSet(device->buttons.mask, button)) motion->buttonHeld = true;
    }
  }
  XFreeEventData(dpy, &event->xcookie);
  return ours;
}

}  // namespace

namespace clrunner {

bool WaitForPointerMotion(int64_t us, PointerMotion* motion) {
  Display* dpy = watchedDisplay;
  if (dpy == nullptr || watched == 0 || gone) {
    sleepMicros(us);
    return false;
  }
  if (!inputOpcodeAsked) {
    inputOpcodeAsked = true;
    int event = 0, error = 0;
    if (!XQueryExtension(dpy, "XInputExtension", &inputOpcode, &event, &error)) inputOpcode = -1;
  }
  struct timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  const int64_t end = static_cast<int64_t>(start.tv_sec) * 1000000 + start.tv_nsec / 1000 + us;
  for (;;) {
    // Reads what the connection holds without blocking; GLUT's loop takes the rest later,
    // as it would have after a sleep.
    XEvent event;
    if (XCheckIfEvent(dpy, &event, isMotion, nullptr)) {
      if (motionOf(dpy, &event, motion)) return true;
      continue;
    }
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const int64_t left = end - (static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000);
    if (left <= 0) return false;
    // ppoll, not poll: the frame's wait keeps its microseconds.
    struct pollfd one = {ConnectionNumber(dpy), POLLIN, 0};
    const struct timespec limit = {static_cast<time_t>(left / 1000000), static_cast<long>(left % 1000000) * 1000L};
    if (ppoll(&one, 1, &limit, nullptr) < 0 && errno != EINTR) {
      sleepMicros(left);
      return false;
    }
  }
}

bool CatchWindowErrors(const std::function<void()>& call) {
  Display* dpy = glXGetCurrentDisplay();
  if (dpy == nullptr) {
    call();
    return false;
  }
  installHandler(dpy);
  // Errors of earlier requests reach the handler first, outside the catch.
  XSync(dpy, False);
  catching = true;
  caught = false;
  call();
  XSync(dpy, False);
  catching = false;
  return caught;
}

}  // namespace clrunner
