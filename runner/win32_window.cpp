#include <windows.h>

#include <GL/freeglut.h>

#include <cstdio>
#include <string>

#include "window_platform.h"

namespace clrunner {

// Only the thread that made a window can destroy it, and closing it ends the program
// through GLUT, so there is nothing to watch.
void WatchWindow() {}

namespace {

// The window's own procedure, which GLUT's close handling ends the program from.
WNDPROC glutProcedure = nullptr;
bool closeSaid = false;

LRESULT CALLBACK dropClose(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_CLOSE) {
    if (!closeSaid) {
      std::fputs("colourlink: the window's close is ignored; a stop signal (Ctrl-C, Ctrl-Break) ends the program\n",
                 stderr);
      std::fflush(stderr);
      closeSaid = true;
    }
    return 0;
  }
  return CallWindowProcW(glutProcedure, window, message, w, l);
}

}  // namespace

// Built, not tried under Wine: Alt+F4 and the close box reach the window as WM_CLOSE.
void IgnoreCloseRequests() {
  const HDC dc = wglGetCurrentDC();
  const HWND window = dc != nullptr ? WindowFromDC(dc) : nullptr;
  if (window == nullptr || glutProcedure != nullptr) return;
  glutProcedure = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(dropClose)));
}

bool WindowExists(bool ask) {
  if (!ask) return true;
  const HDC dc = wglGetCurrentDC();
  return dc != nullptr && IsWindow(WindowFromDC(dc));
}

// The option that asks for it is refused on Windows, where GLUT's loop owns the messages.
bool WaitForPointerMotion(int64_t us, PointerMotion*) {
  sleepMicros(us);
  return false;
}

// Windows always frames a window, and GLUT's full-screen step allows for the frame.
bool BareWindow() { return false; }

// GLUT asks Win32 for the client area, which costs no round trip.
void WindowSize(int* width, int* height) {
  *width = glutGet(GLUT_WINDOW_WIDTH);
  *height = glutGet(GLUT_WINDOW_HEIGHT);
}

// The window's text in UTF-16: GLUT's title call goes through the ANSI code page.
void SetWindowTitleUtf8(const std::string& utf8) {
  const HDC dc = wglGetCurrentDC();
  const HWND window = dc != nullptr ? WindowFromDC(dc) : nullptr;
  if (window == nullptr) return;
  std::wstring wide;
  const int size = static_cast<int>(utf8.size());
  const int count = size > 0 ? MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0) : 0;
  if (count > 0) {
    wide.resize(static_cast<size_t>(count));
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, &wide[0], count);
  }
  SetWindowTextW(window, wide.c_str());
}

// Win32 and WGL report failures through return values and end no process for them.
bool CatchWindowErrors(const std::function<void()>& call) {
  call();
  return false;
}

}  // namespace clrunner
