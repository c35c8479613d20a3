// The runner's use of the system clock, behind an interface that names no type of the
// platform. One file implements it per platform, chosen by runner/CMakeLists.txt:
// posix_clock.cpp or win32_clock.cpp.
#pragma once

namespace clrunner {

// Sleeps the calling thread for at least ms milliseconds (ms > 0). A signal that
// interrupts the sleep does not shorten it.
void SleepMillis(int ms);

}  // namespace clrunner
