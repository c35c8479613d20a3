#include <poll.h>
#include <time.h>

#include <cerrno>

#include "clock_platform.h"

int64_t clrunner::MonotonicMicros() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// nanosleep leaves what is left of the sleep in its second argument when a signal cuts
// it short, so the loop sleeps only the rest.
void clrunner::SleepMicros(int64_t us) {
  struct timespec req = {static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000L};
  while (nanosleep(&req, &req) != 0 && errno == EINTR) {
  }
}

// poll counts in whole milliseconds: the wait rounds up, then sleeps out what poll's
// rounding leaves, so that it never ends before the time has passed without a datagram.
bool clrunner::WaitReadableMicros(intptr_t socket, int64_t us) {
  if (socket < 0) return false;
  const int64_t end = MonotonicMicros() + us;
  for (int64_t left = us; left > 0; left = end - MonotonicMicros()) {
    struct pollfd one = {static_cast<int>(socket), POLLIN, 0};
    const int ready = poll(&one, 1, static_cast<int>((left + 999) / 1000));
    if (ready > 0) return (one.revents & POLLIN) != 0;
    if (ready < 0 && errno != EINTR) return false;
  }
  return false;
}
