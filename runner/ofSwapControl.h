// Vertical sync through the window system's swap-control extension. One file per window
// system implements setSwapInterval (glx_vsync.cpp, wgl_vsync.cpp), chosen by the build.
#pragma once

namespace ofInternal {

// Sets the swap interval (1: wait for the display's refresh, 0: do not) of the window
// whose GL context is current. The extension is looked up on the first call; without it
// the call does nothing and reports nothing.
void setSwapInterval(int interval);

// True when `name` is a whole entry of the space-separated extension `list` (null: none).
bool hasExtension(const char* list, const char* name);

}  // namespace ofInternal
