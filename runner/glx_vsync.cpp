// Swap control under GLX. glXGetProcAddress answers for any name, so presence is decided
// from the extension string of the window's screen. Some drivers raise an X error for a
// swap interval they do not support (Xlib's default handler would end the process), so
// each call runs with X errors caught by the window system's handler, and they are
// ignored.
#include <GL/glx.h>
#include <X11/Xlib.h>

#include "vsync_platform.h"
#include "window_platform.h"

namespace {

typedef void (*SwapIntervalEXT)(Display*, GLXDrawable, int);
typedef int (*SwapIntervalInt)(int);

enum class SwapControl { Unknown, Absent, EXT, MESA, SGI };
SwapControl swapControl = SwapControl::Unknown;
SwapIntervalEXT swapIntervalEXT = nullptr;
SwapIntervalInt swapIntervalInt = nullptr;

void findSwapControl(Display* dpy) {
  using clrunner::HasExtension;
  swapControl = SwapControl::Absent;
  const char* ext = glXQueryExtensionsString(dpy, DefaultScreen(dpy));
  auto lookup = [](const char* name) {
    return glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name));
  };
  if (HasExtension(ext, "GLX_EXT_swap_control")) {
    swapIntervalEXT = reinterpret_cast<SwapIntervalEXT>(lookup("glXSwapIntervalEXT"));
    if (swapIntervalEXT != nullptr) swapControl = SwapControl::EXT;
  } else if (HasExtension(ext, "GLX_MESA_swap_control")) {
    swapIntervalInt = reinterpret_cast<SwapIntervalInt>(lookup("glXSwapIntervalMESA"));
    if (swapIntervalInt != nullptr) swapControl = SwapControl::MESA;
  } else if (HasExtension(ext, "GLX_SGI_swap_control")) {
    swapIntervalInt = reinterpret_cast<SwapIntervalInt>(lookup("glXSwapIntervalSGI"));
    if (swapIntervalInt != nullptr) swapControl = SwapControl::SGI;
  }
}

}  // namespace

void clrunner::SetSwapInterval(int interval) {
  Display* dpy = glXGetCurrentDisplay();
  if (dpy == nullptr) return;
  if (swapControl == SwapControl::Unknown) findSwapControl(dpy);
  if (swapControl == SwapControl::Absent) return;

  const GLXDrawable drawable = glXGetCurrentDrawable();
  CatchWindowErrors([&] {
    if (swapControl == SwapControl::EXT) {
      swapIntervalEXT(dpy, drawable, interval);
    } else {
      swapIntervalInt(interval);
    }
  });
}
