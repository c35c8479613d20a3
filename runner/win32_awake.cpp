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

// Built, not tried under Wine, which has no display to power down.
void SetDisplayAsleep(bool asleep) {
  if (!held) return;
  if (asleep) {
    SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED);
    PostMessageW(HWND_BROADCAST, WM_SYSCOMMAND, SC_MONITORPOWER, 2);  // 2: off
  } else {
    PostMessageW(HWND_BROADCAST, WM_SYSCOMMAND, SC_MONITORPOWER, -1);  // -1: on
    SetThreadExecutionState(ES_CONTINUOUS | ES_DISPLAY_REQUIRED | ES_SYSTEM_REQUIRED);
  }
}

void GiveBackDisplay() {
  if (!held) return;
  SetThreadExecutionState(ES_CONTINUOUS);
  held = false;
}

}  // namespace clrunner
