// The platform's monotonic clock and sleep, on their own (no window): the clock counts
// microseconds, never goes back, and a sleep lasts at least as long as asked.
#include "clock_platform.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

TEST(ClockPlatform, ReadingsNeverGoBack) {
  int64_t previous = clrunner::MonotonicMicros();
  for (int i = 0; i < 100000; ++i) {
    const int64_t now = clrunner::MonotonicMicros();
    ASSERT_GE(now, previous);
    previous = now;
  }
}

// The standard library's steady clock is read around the runner's: the runner's interval
// lies inside it, and inside the sleep's length at the least. Only lower bounds on the sleep,
// so a loaded machine cannot fail it.
TEST(ClockPlatform, CountsMicrosecondsAndSleepsAtLeastTheTimeAsked) {
  using Steady = std::chrono::steady_clock;
  const Steady::time_point before = Steady::now();
  const int64_t start = clrunner::MonotonicMicros();
  clrunner::SleepMicros(100000);
  const int64_t end = clrunner::MonotonicMicros();
  const Steady::time_point after = Steady::now();
  const int64_t around = std::chrono::duration_cast<std::chrono::microseconds>(after - before).count();
  EXPECT_GE(end - start, 100000);
  EXPECT_LE(end - start, around + 1);
}

#ifndef _WIN32
// poll takes any descriptor, so a pipe stands for the socket here and no socket is opened.
TEST(ClockPlatform, ReadableWaitEndsAtOnceForDataAndWaitsOutTheTimeWithout) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  struct Case {
    const char* name;
    intptr_t handle;
    bool withData;
    int64_t wait;
    bool readable;
    int64_t atLeast, below;  // bounds of how long it took, microseconds
  };
  // A wait that ends at once is given a minute, and must not take half of it.
  constexpr int64_t kMinute = 60000000;
  const Case cases[] = {
      {"nothing waiting", pipeFds[0], false, 50000, false, 50000, INT64_MAX},
      {"a byte waiting", pipeFds[0], true, kMinute, true, 0, kMinute / 2},
      {"no handle", -1, false, kMinute, false, 0, kMinute / 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.withData) {
      ASSERT_EQ(write(pipeFds[1], "x", 1), 1);
    }
    const int64_t start = clrunner::MonotonicMicros();
    EXPECT_EQ(clrunner::WaitReadableMicros(c.handle, c.wait), c.readable);
    const int64_t took = clrunner::MonotonicMicros() - start;
    EXPECT_GE(took, c.atLeast);
    EXPECT_LT(took, c.below);
    char byte;
    if (c.withData) {
      ASSERT_EQ(read(pipeFds[0], &byte, 1), 1);
    }
  }
  close(pipeFds[0]);
  close(pipeFds[1]);
}
#endif

}  // namespace
