// The runner's use of the system clock and of waiting, behind an interface that names no
// type of the platform. One file implements it per platform, chosen by runner/CMakeLists.txt:
// posix_clock.cpp or win32_clock.cpp.
#pragma once

#include <cstdint>

namespace clrunner {

// Microseconds from an arbitrary origin on a clock that only moves forward: changes to the
// wall clock (a correction from a time server, a date set by hand) do not move it.
int64_t MonotonicMicros();

// Sleeps the calling thread for at least us microseconds (us > 0). A signal that
// interrupts the sleep does not shorten it.
void SleepMicros(int64_t us);

// Waits up to us microseconds (us > 0) for `socket`, a socket handle of the platform
// (a descriptor on POSIX, a SOCKET on Windows), to have a datagram waiting. True as soon as
// one waits; false when the time passed, or at once when the handle cannot be waited on. A
// signal that interrupts the wait does not shorten it.
bool WaitReadableMicros(intptr_t socket, int64_t us);

}  // namespace clrunner
