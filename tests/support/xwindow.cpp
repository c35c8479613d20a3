/*
 * Finds, drives and reads windows over one Xlib connection, opened by the constructor, shared by
 * the methods and closed by the destructor. Windows are found among the root's children, input is
 * faked through XTest and then synced, and colours come from one clipped image read that the
 * pixel, average and screenshot methods build on. The waits repeat single queries through
 * PollUntil. Queries on a window that may vanish run under a scoped error handler, so a lost
 * window gives false or 0. The methods use the connection unchecked, so ok() must hold before they
 * are called.
 */
#include "xwindow.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/scrnsaver.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <vector>

namespace cltest {
namespace {

// Windows of the program under test come and go; a request on a vanished window must
// fail the call, not end the test through Xlib's default handler.
int swallowError(Display*, XErrorEvent*) { return 0; }

// Installs the silent handler for one scope. Xlib keeps a single handler for the whole process,
// not one per connection, so these scopes must nest: an inner one saves the outer one's handler
// and puts it back.
class QuietErrors {
 public:
  explicit QuietErrors(Display* d) : display_(d) {
    // Errors arrive some time after their request. This sync hands those of earlier requests to
    // the handler that was in force when they were made.
    XSync(display_, False);
    previous_ = XSetErrorHandler(swallowError);
  }
  ~QuietErrors() {
    // Collects the errors of this scope while the silent handler is still installed. Without it, a
    // request that has no reply, such as XSetInputFocus, could fail after the default handler is
    // back and end the process.
    XSync(display_, False);
    XSetErrorHandler(previous_);
  }

 private:
  Display* display_;
  XErrorHandler previous_;
};

// Scales one colour field to 0..255 whatever its width. With mask 0xF800 the shift is 11 and max
// is 31, so a field of 16 gives 16 * 255 / 31 = 131; an 8-bit field comes out unchanged.
int channel(unsigned long pixel, unsigned long mask) {
  // A zero mask would keep the shift loop from finding a set bit and leave max at 0 for the
  // division.
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1) == 0) ++shift;
  const unsigned long max = mask >> shift;
  return static_cast<int>(((pixel & mask) >> shift) * 255 / max);
}

// The on-screen part of a window, in window coordinates, read as RGB.
struct Capture {
  // The corner is that of the clipped area, which can differ from the one asked for. Pixels are
  // stored row by row, top row first.
  int x0 = 0, y0 = 0, width = 0, height = 0;
  std::vector<Rgb> pixels;
};

bool capture(Display* d, Window w, int x, int y, int width, int height, Capture* out) {
  QuietErrors quiet(d);
  XWindowAttributes attr;
  // XGetImage raises an X error on a window that is not viewable, so such a window is turned away
  // first.
  if (!XGetWindowAttributes(d, w, &attr) || attr.map_state != IsViewable) return false;
  int rx = 0, ry = 0;
  Window child;
  if (!XTranslateCoordinates(d, w, attr.root, 0, 0, &rx, &ry, &child)) return false;
  const int sw = WidthOfScreen(attr.screen), sh = HeightOfScreen(attr.screen);
  // Clip the request to the window and to the screen.
  const int left = std::max({x, 0, -rx});
  const int top = std::max({y, 0, -ry});
  // XGetImage also refuses areas that reach past the screen. An 800 wide window at root x -1 on an
  // 800 wide screen gets left = 1 and right = min(800, 801) = 800, which leaves 799 columns.
  const int right = std::min({x + width, attr.width, sw - rx});
  const int bottom = std::min({y + height, attr.height, sh - ry});
  if (right <= left || bottom <= top) return false;
  XImage* image = XGetImage(d, w, left, top, right - left, bottom - top, AllPlanes, ZPixmap);
  if (image == nullptr) return false;
  out->x0 = left;
  out->y0 = top;
  out->width = right - left;
  out->height = bottom - top;
  out->pixels.resize(static_cast<size_t>(out->width) * out->height);
  const Visual* v = attr.visual;
  for (int j = 0; j < out->height; ++j) {
    for (int i = 0; i < out->width; ++i) {
      const unsigned long p = XGetPixel(image, i, j);
      Rgb& c = out->pixels[static_cast<size_t>(j) * out->width + i];
      c.r = channel(p, v->red_mask);
      c.g = channel(p, v->green_mask);
      c.b = channel(p, v->blue_mask);
    }
  }
  XDestroyImage(image);
  return true;
}

// Input through XTest, processed by the server before these return.
bool fakeButton(Display* d, int xButton, bool press) {
  // XTest takes a delay in milliseconds as its last argument; CurrentTime is 0, so the event
  // happens at once.
  const bool ok = XTestFakeButtonEvent(d, xButton, press ? True : False, CurrentTime);
  XSync(d, False);
  return ok;
}

// XTest wants a keycode, and a keysym missing from the server's keyboard map has none, which fails
// the call. No modifier is added: where XK_a and XK_A share a key, a capital needs Shift pressed
// by the caller.
bool fakeKey(Display* d, unsigned long keysym, bool press) {
  const KeyCode code = XKeysymToKeycode(d, keysym);
  if (code == 0) return false;
  const bool ok = XTestFakeKeyEvent(d, code, press ? True : False, CurrentTime);
  XSync(d, False);
  return ok;
}

bool captureWhole(Display* d, Window w, Capture* out) {
  // Asks for 32768 x 32768 pixels and relies on the clipping in capture to cut that down to the
  // visible part.
  return capture(d, w, 0, 0, 1 << 15, 1 << 15, out);
}

}  // namespace

bool operator==(const Rgb& a, const Rgb& b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

std::string ToString(const Rgb& c) {
  return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) +
         ")";
}

XClient::XClient(const std::string& displayName) {
  display_ = XOpenDisplay(displayName.c_str());
  if (display_ == nullptr) return;
  int event = 0, error = 0, major = 0, minor = 0;
  xtest_ = XTestQueryExtension(display_, &event, &error, &major, &minor);
}

XClient::~XClient() {
  if (display_ != nullptr) XCloseDisplay(display_);
}

unsigned long XClient::onlyTopLevel() const {
  QuietErrors quiet(display_);
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &n)) return 0;
  // Unmapped windows and 1x1 ones do not count: Wine keeps a few such helpers beside a
  // program's window.
  Window found = 0;
  int viewable = 0;
  for (unsigned int i = 0; i < n; ++i) {
    XWindowAttributes attr;
    // A child may have gone since the tree was read; its attribute query then fails and it is
    // skipped.
    if (XGetWindowAttributes(display_, children[i], &attr) && attr.map_state == IsViewable &&
        (attr.width > 1 || attr.height > 1)) {
      found = children[i];
      ++viewable;
    }
  }
  if (children != nullptr) XFree(children);
  // Several candidates give 0 rather than a guess, so waitForOnlyTopLevel goes on polling until
  // exactly one is left.
  return viewable == 1 ? found : 0;
}

// Takes the first match, and XQueryTree lists children from the bottom of the stack up, so the
// lowest unknown window wins. Unlike in onlyTopLevel, a viewable 1x1 window counts.
unsigned long XClient::newTopLevel(const std::set<unsigned long>& known) const {
  QuietErrors quiet(display_);
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &n)) return 0;
  unsigned long found = 0;
  for (unsigned int i = 0; i < n && found == 0; ++i) {
    XWindowAttributes attr;
    if (known.count(children[i]) == 0 && XGetWindowAttributes(display_, children[i], &attr) &&
        attr.map_state == IsViewable) {
      found = children[i];
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

unsigned long XClient::waitForOnlyTopLevel(int timeoutMs) const {
  unsigned long w = 0;
  PollUntil(timeoutMs, [&] { return (w = onlyTopLevel()) != 0; });
  return w;
}

bool XClient::waitForMapped(unsigned long window, int timeoutMs) const {
  return PollUntil(timeoutMs, [&] {
    QuietErrors quiet(display_);
    XWindowAttributes attr;
    return XGetWindowAttributes(display_, window, &attr) && attr.map_state == IsViewable;
  });
}

bool XClient::waitForUnmapped(unsigned long window, int timeoutMs) const {
  return PollUntil(timeoutMs, [&] {
    QuietErrors quiet(display_);
    XWindowAttributes attr;
    // A destroyed window fails the query instead, so waiting on one runs to the time-out.
    return XGetWindowAttributes(display_, window, &attr) && attr.map_state == IsUnmapped;
  });
}

bool XClient::geometry(unsigned long window, WindowGeometry* out) const {
  QuietErrors quiet(display_);
  XWindowAttributes attr;
  if (!XGetWindowAttributes(display_, window, &attr)) return false;
  Window child;
  // The attributes give a position relative to the parent, so the origin is translated to root
  // coordinates instead.
  if (!XTranslateCoordinates(display_, window, attr.root, 0, 0, &out->x, &out->y, &child))
    return false;
  out->width = attr.width;
  out->height = attr.height;
  return true;
}

bool XClient::waitForSize(unsigned long window, int width, int height, int timeoutMs) const {
  return PollUntil(timeoutMs, [&] {
    WindowGeometry g;
    return geometry(window, &g) && g.width == width && g.height == height;
  });
}

bool XClient::textProperty(unsigned long window, const std::string& name, std::string* bytes,
                           std::string* type) const {
  QuietErrors quiet(display_);
  // True asks only for an existing atom: a name the server has not interned cannot be a property
  // of any window.
  const Atom property = XInternAtom(display_, name.c_str(), True);
  if (property == None) return false;
  Atom actualType = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  // The length is in 32-bit units, so up to 4 MiB is read.
  if (XGetWindowProperty(display_, window, property, 0, 1L << 20, False, AnyPropertyType, &actualType, &format,
                         &items, &after, &data) != Success) {
    return false;
  }
  // A missing property still returns Success, with type None. Formats 16 and 32 are refused
  // because Xlib hands them over as arrays of short and long, not as bytes.
  const bool found = actualType != None && format == 8;
  if (found) {
    bytes->assign(reinterpret_cast<const char*>(data), items);
    char* typeName = XGetAtomName(display_, actualType);
    type->assign(typeName != nullptr ? typeName : "");
    if (typeName != nullptr) XFree(typeName);
  }
  if (data != nullptr) XFree(data);
  return found;
}

bool XClient::movePointer(unsigned long window, int x, int y) const {
  WindowGeometry g;
  if (!geometry(window, &g)) return false;
  return movePointerOnRoot(g.x + x, g.y + y);
}

bool XClient::movePointerOnRoot(int x, int y) const {
  const bool ok = XTestFakeMotionEvent(display_, DefaultScreen(display_), x, y, CurrentTime);
  XSync(display_, False);
  return ok;
}

bool XClient::pressButton(int xButton) const { return fakeButton(display_, xButton, true); }
bool XClient::releaseButton(int xButton) const { return fakeButton(display_, xButton, false); }
bool XClient::pressKey(unsigned long keysym) const { return fakeKey(display_, keysym, true); }
bool XClient::releaseKey(unsigned long keysym) const { return fakeKey(display_, keysym, false); }

bool XClient::tapKey(unsigned long keysym) const {
  return pressKey(keysym) && releaseKey(keysym);
}

bool XClient::focus(unsigned long window) const {
  QuietErrors quiet(display_);
  // This request has no reply, so the result says only that it was made; an error, as for a window
  // that is not viewable, is swallowed when the scope ends.
  XSetInputFocus(display_, window == 0 ? PointerRoot : window, RevertToPointerRoot,
                 CurrentTime);
  return true;
}

bool XClient::requestClose(unsigned long window) const {
  QuietErrors quiet(display_);
  const Atom protocols = XInternAtom(display_, "WM_PROTOCOLS", False);
  const Atom deleteWindow = XInternAtom(display_, "WM_DELETE_WINDOW", False);
  Atom* listed = nullptr;
  int count = 0;
  if (!XGetWMProtocols(display_, window, &listed, &count)) return false;
  const bool offered = std::find(listed, listed + count, deleteWindow) != listed + count;
  XFree(listed);
  if (!offered) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = protocols;
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(deleteWindow);
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server delivers the event to the client that created the window,
  // whatever events it selected.
  return XSendEvent(display_, window, False, NoEventMask, &event) != 0;
}

bool XClient::screenSaver(ScreenSaver* out) const {
  int eventBase = 0, errorBase = 0;
  if (!XScreenSaverQueryExtension(display_, &eventBase, &errorBase)) return false;
  XScreenSaverInfo* info = XScreenSaverAllocInfo();
  if (info == nullptr) return false;
  const bool ok = XScreenSaverQueryInfo(display_, DefaultRootWindow(display_), info) != 0;
  if (ok) {
    out->on = info->state == ScreenSaverOn;
    out->idleMs = info->idle;
  }
  XFree(info);
  return ok;
}

bool XClient::setScreenSaverTimeout(int seconds) const {
  int timeout = 0, interval = 0, blanking = 0, exposures = 0;
  // XSetScreenSaver sets all four values at once, so the other three are read first and handed
  // back unchanged.
  XGetScreenSaver(display_, &timeout, &interval, &blanking, &exposures);
  XSetScreenSaver(display_, seconds, interval, blanking, exposures);
  XSync(display_, False);
  return true;
}

bool XClient::pixel(unsigned long window, int x, int y, Rgb* out) const {
  Capture c;
  // A pixel outside the visible part clips to nothing: x = -1 gives left 0 and right 0, so capture
  // fails.
  if (!capture(display_, window, x, y, 1, 1, &c) || c.x0 != x || c.y0 != y) return false;
  *out = c.pixels[0];
  return true;
}

bool XClient::averageColour(unsigned long window, Rgb* out) const {
  Capture c;
  if (!captureWhole(display_, window, &c)) return false;
  long r = 0, g = 0, b = 0;
  for (const Rgb& p : c.pixels) {
    r += p.r;
    g += p.g;
    b += p.b;
  }
  const long n = static_cast<long>(c.pixels.size());
  // Adding n / 2 rounds to nearest: a sum of 7 over 4 pixels gives (7 + 2) / 4 = 2, not 1. n is at
  // least 1, since capture fails on an empty area.
  out->r = static_cast<int>((r + n / 2) / n);
  out->g = static_cast<int>((g + n / 2) / n);
  out->b = static_cast<int>((b + n / 2) / n);
  return true;
}

bool XClient::waitForColour(unsigned long window, Rgb want, int tolerance, int timeoutMs,
                            Rgb* last) const {
  // While the window cannot be read, averageColour leaves the reading alone, so *last gets the
  // latest successful one, or 0, 0, 0 if there was none.
  return waitFor(
      window,
      [&](const Rgb& seen) {
        return std::abs(seen.r - want.r) <= tolerance && std::abs(seen.g - want.g) <= tolerance &&
               std::abs(seen.b - want.b) <= tolerance;
      },
      timeoutMs, last);
}

bool XClient::saveScreenshot(unsigned long window, const std::string& path) const {
  Capture c;
  if (!captureWhole(display_, window, &c)) return false;
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  fprintf(f, "P6\n%d %d\n255\n", c.width, c.height);
  for (const Rgb& p : c.pixels) {
    const unsigned char bytes[3] = {static_cast<unsigned char>(p.r),
                                    static_cast<unsigned char>(p.g),
                                    static_cast<unsigned char>(p.b)};
    fwrite(bytes, 1, 3, f);
  }
  // Closing writes out what is still buffered, so a write error may show only here.
  return fclose(f) == 0;
}

}  // namespace cltest
