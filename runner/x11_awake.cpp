#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>
#include <X11/Xatom.h>
#include <X11/extensions/scrnsaver.h>

#include <cstdio>
#include <string>

#include "awake_platform.h"

namespace clrunner {

namespace {

// A connection of our own: the suspension lasts as long as the connection that asked for
// it, and GLUT's connection may be closed before the exit handlers run.
Display* own = nullptr;
bool suspended = false;  // MIT-SCREEN-SAVER suspension asked for
bool dpmsDisabled = false;
bool sleeping = false;  // SetDisplayAsleep(true) in force
bool coreTimeoutSaved = false;  // no extension: the core screen saver's timeout set to 0
int savedTimeout = 0, savedInterval = 0, savedBlanking = 0, savedExposures = 0;

// What the first instance found, on the root window, where an instance started again after
// one that ended without giving back (killed, crashed, its watchdog's end) finds it: that
// one's changes are not what the display had. The X server forgets it with its own state.
// "dpms" when DPMS was on, "core T I B E" for the core screen saver's settings.
constexpr char kFoundProperty[] = "_COLOURLINK_DISPLAY_FOUND";

bool readFound(Display* dpy, bool* dpmsOn, bool* coreFound) {
  const Atom property = XInternAtom(dpy, kFoundProperty, False);
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(dpy, DefaultRootWindow(dpy), property, 0, 256, False, XA_STRING, &type, &format, &items,
                         &after, &data) != Success ||
      data == nullptr) {
    return false;
  }
  const std::string text(reinterpret_cast<char*>(data), items);
  XFree(data);
  if (type != XA_STRING || format != 8) return false;
  *dpmsOn = text.find("dpms") != std::string::npos;
  const size_t core = text.find("core ");
  *coreFound = core != std::string::npos &&
               std::sscanf(text.c_str() + core, "core %d %d %d %d", &savedTimeout, &savedInterval, &savedBlanking,
                           &savedExposures) == 4;
  return true;
}

void writeFound(Display* dpy, bool dpmsOn, bool coreFound) {
  char text[128];
  std::string all = dpmsOn ? "dpms " : "";
  if (coreFound) {
    std::snprintf(text, sizeof text, "core %d %d %d %d", savedTimeout, savedInterval, savedBlanking, savedExposures);
    all += text;
  }
  XChangeProperty(dpy, DefaultRootWindow(dpy), XInternAtom(dpy, kFoundProperty, False), XA_STRING, 8,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(all.data()), static_cast<int>(all.size()));
}

bool canSuspend(Display* dpy) {
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  // Suspension came with version 1.1 of the extension.
  return XScreenSaverQueryExtension(dpy, &eventBase, &errorBase) && XScreenSaverQueryVersion(dpy, &major, &minor) &&
         (major > 1 || (major == 1 && minor >= 1));
}

}  // namespace

void HoldDisplayAwake() {
  if (own != nullptr) return;
  Display* glut = glXGetCurrentDisplay();
  own = XOpenDisplay(glut != nullptr ? DisplayString(glut) : nullptr);
  if (own == nullptr) return;
  bool foundDpms = false, foundCore = false;
  const bool found = readFound(own, &foundDpms, &foundCore);
  if (canSuspend(own)) {
    XScreenSaverSuspend(own, True);
    suspended = true;
  } else {
    if (!found || !foundCore) XGetScreenSaver(own, &savedTimeout, &savedInterval, &savedBlanking, &savedExposures);
    XSetScreenSaver(own, 0, savedInterval, savedBlanking, savedExposures);
    coreTimeoutSaved = true;
  }
  int eventBase = 0, errorBase = 0;
  CARD16 level = 0;
  BOOL enabled = False;
  if (DPMSQueryExtension(own, &eventBase, &errorBase) && DPMSCapable(own) && DPMSInfo(own, &level, &enabled)) {
    if (enabled) DPMSDisable(own);
    dpmsDisabled = enabled || (found && foundDpms);
  }
  if (!found) writeFound(own, dpmsDisabled, coreTimeoutSaved);
  XSync(own, False);
}

void SetDisplayAsleep(bool asleep) {
  if (own == nullptr) return;
  sleeping = asleep;
  int eventBase = 0, errorBase = 0;
  CARD16 level = 0;
  BOOL enabled = False;
  if (DPMSQueryExtension(own, &eventBase, &errorBase) && DPMSCapable(own) && DPMSInfo(own, &level, &enabled)) {
    // Forcing a level needs DPMS on; awake, it is held off again.
    if (asleep) {
      DPMSEnable(own);
      DPMSForceLevel(own, DPMSModeOff);
    } else {
      DPMSForceLevel(own, DPMSModeOn);
      DPMSDisable(own);
    }
  } else if (asleep) {
    if (suspended) XScreenSaverSuspend(own, False);
    XForceScreenSaver(own, ScreenSaverActive);
  } else {
    XForceScreenSaver(own, ScreenSaverReset);
    if (suspended) XScreenSaverSuspend(own, True);
  }
  XFlush(own);
}

void GiveBackDisplay() {
  if (own == nullptr) return;
  // An end at night gives back a display that is awake, as it was found.
  if (sleeping) SetDisplayAsleep(false);
  if (dpmsDisabled) DPMSEnable(own);
  if (coreTimeoutSaved) XSetScreenSaver(own, savedTimeout, savedInterval, savedBlanking, savedExposures);
  if (suspended) XScreenSaverSuspend(own, False);
  XDeleteProperty(own, DefaultRootWindow(own), XInternAtom(own, kFoundProperty, False));
  XCloseDisplay(own);  // flushes the requests above
  own = nullptr;
  suspended = dpmsDisabled = coreTimeoutSaved = false;
}

}  // namespace clrunner
