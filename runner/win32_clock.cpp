#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <winsock2.h>
#include <windows.h>

#include "clock_platform.h"

// The performance counter's frequency is fixed at boot. Whole seconds and the remainder
// are scaled apart: the count times a million would overflow 64 bits within hours.
int64_t clrunner::MonotonicMicros() {
  static const int64_t frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return static_cast<int64_t>(f.QuadPart);
  }();
  LARGE_INTEGER count;
  QueryPerformanceCounter(&count);
  const int64_t c = count.QuadPart;
  return c / frequency * 1000000 + c % frequency * 1000000 / frequency;
}

// Sleep counts in ticks of the system timer and may wake up to a tick early, so the
// sleep goes on against the monotonic clock until the whole time has passed.
void clrunner::SleepMicros(int64_t us) {
  const int64_t end = MonotonicMicros() + us;
  for (int64_t now = MonotonicMicros(); now < end; now = MonotonicMicros()) {
    Sleep(static_cast<DWORD>((end - now + 999) / 1000));
  }
}

// select on Winsock waits for sockets only, which is all the frame loop waits on; it counts
// in microseconds but wakes on the system timer's ticks, so the wait goes on against the
// monotonic clock as the sleep does.
bool clrunner::WaitReadableMicros(intptr_t socket, int64_t us) {
  const SOCKET sock = static_cast<SOCKET>(socket);
  if (sock == INVALID_SOCKET) return false;
  const int64_t end = MonotonicMicros() + us;
  for (int64_t left = us; left > 0; left = end - MonotonicMicros()) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(sock, &readable);
    timeval limit = {static_cast<long>(left / 1000000), static_cast<long>(left % 1000000)};
    const int ready = select(0, &readable, nullptr, nullptr, &limit);
    if (ready > 0) return true;
    if (ready < 0) return false;
  }
  return false;
}
