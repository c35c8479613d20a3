// Vertical sync through the window system's swap-control extension, behind an interface
// that names no type of the platform. One file implements SetSwapInterval per window
// system, chosen by runner/CMakeLists.txt: glx_vsync.cpp or wgl_vsync.cpp; both read
// extension lists with HasExtension (vsync_extensions.cpp).
#pragma once

namespace clrunner {

// Sets the swap interval (1: wait for the display's refresh, 0: do not) of the window
// whose GL context is current. The extension is looked up on the first call; without it
// the call does nothing and reports nothing.
void SetSwapInterval(int interval);

// True when `name` is a whole entry of the space-separated extension `list` (null: none).
bool HasExtension(const char* list, const char* name);

}  // namespace clrunner
