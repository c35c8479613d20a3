#include <windows.h>

#include "awake_platform.h"

namespace clrunner {

namespace {

bool held = false;

}  // namespace

void HoldDisplayAwake() {
  if (held) return;
  // ES_CONTINUOUS keeps the request until the thread asks otherwise or ends.
  held = SetThreadExecutionState(ES_CONTINUOUS | ES_DISPLAY_REQUIRED | ES_SYSTEM_REQUIRED) != 0;
}

void GiveBackDisplay() {
  if (!held) return;
  SetThreadExecutionState(ES_CONTINUOUS);
  held = false;
}

}  // namespace clrunner
