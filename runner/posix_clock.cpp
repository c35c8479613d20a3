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
