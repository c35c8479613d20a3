// The platform's monotonic clock and sleep, on their own (no window): the clock counts
// microseconds, never goes back, and a sleep lasts at least as long as asked.
#include "clock_platform.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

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

}  // namespace
