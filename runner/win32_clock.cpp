#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <chrono>

#include "clock_platform.h"

// Sleep counts in ticks of the system timer and may wake up to a tick early, so the
// sleep goes on against the steady clock until the whole time has passed.
void clrunner::SleepMillis(int ms) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
  for (Clock::time_point now = Clock::now(); now < end; now = Clock::now()) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - now);
    Sleep(static_cast<DWORD>(left.count()));
  }
}
