// Swap control under WGL. wglGetProcAddress needs a current context and may hand out an
// entry point the driver does not offer, so presence is decided from the WGL extension
// string, which itself comes from one of two extensions (EXT or ARB).
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "vsync_platform.h"

namespace {

typedef const char*(WINAPI* GetExtensionsStringEXT)();
typedef const char*(WINAPI* GetExtensionsStringARB)(HDC);
typedef BOOL(WINAPI* SwapIntervalEXT)(int);

enum class SwapControl { Unknown, Absent, EXT };
SwapControl swapControl = SwapControl::Unknown;
SwapIntervalEXT swapIntervalEXT = nullptr;

template <typename Function>
Function lookup(const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(wglGetProcAddress(name)));
}

const char* wglExtensions() {
  if (auto ext = lookup<GetExtensionsStringEXT>("wglGetExtensionsStringEXT")) return ext();
  if (auto arb = lookup<GetExtensionsStringARB>("wglGetExtensionsStringARB")) {
    return arb(wglGetCurrentDC());
  }
  return nullptr;
}

void findSwapControl() {
  swapControl = SwapControl::Absent;
  if (!clrunner::HasExtension(wglExtensions(), "WGL_EXT_swap_control")) return;
  swapIntervalEXT = lookup<SwapIntervalEXT>("wglSwapIntervalEXT");
  if (swapIntervalEXT != nullptr) swapControl = SwapControl::EXT;
}

}  // namespace

void clrunner::SetSwapInterval(int interval) {
  if (wglGetCurrentContext() == nullptr) return;
  if (swapControl == SwapControl::Unknown) findSwapControl();
  if (swapControl == SwapControl::Absent) return;
  swapIntervalEXT(interval);
}
