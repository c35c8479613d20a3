#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>
#include <X11/extensions/scrnsaver.h>

#include "awake_platform.h"

namespace clrunner {

namespace {

// A connection of our own: the suspension lasts as long as the connection that asked for
// it, and GLUT's connection may be closed before the exit handlers run.
Display* own = nullptr;
bool suspended = false;  // MIT-SCREEN-SAVER suspension asked for
bool dpmsDisabled = false;
bool coreTimeoutSaved = false;  // no extension: the core screen saver's timeout set to 0
int savedTimeout = 0, savedInterval = 0, savedBlanking = 0, savedExposures = 0;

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
  if (canSuspend(own)) {
    XScreenSaverSuspend(own, True);
    suspended = true;
  } else {
    XGetScreenSaver(own, &savedTimeout, &savedInterval, &savedBlanking, &savedExposures);
    XSetScreenSaver(own, 0, savedInterval, savedBlanking, savedExposures);
    coreTimeoutSaved = true;
  }
  int eventBase = 0, errorBase = 0;
  CARD16 level = 0;
  BOOL enabled = False;
  if (DPMSQueryExtension(own, &eventBase, &errorBase) && DPMSCapable(own) && DPMSInfo(own, &level, &enabled) &&
      enabled) {
    DPMSDisable(own);
    dpmsDisabled = true;
  }
  XSync(own, False);
}

void GiveBackDisplay() {
  if (own == nullptr) return;
  if (dpmsDisabled) DPMSEnable(own);
  if (coreTimeoutSaved) XSetScreenSaver(own, savedTimeout, savedInterval, savedBlanking, savedExposures);
  if (suspended) XScreenSaverSuspend(own, False);
  XCloseDisplay(own);  // flushes the requests above
  own = nullptr;
  suspended = dpmsDisabled = coreTimeoutSaved = false;
}

}  // namespace clrunner
