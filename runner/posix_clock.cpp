#include <time.h>

#include <cerrno>

#include "clock_platform.h"

// nanosleep leaves what is left of the sleep in its second argument when a signal cuts
// it short, so the loop sleeps only the rest.
void clrunner::SleepMillis(int ms) {
  struct timespec req = {ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&req, &req) != 0 && errno == EINTR) {
  }
}
