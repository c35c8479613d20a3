// The runner's clock against steps of the wall clock (a time server's correction, a date
// set by hand). This binary puts its own gettimeofday and clock_gettime in front of the C
// library's, for itself and for every library it loads, GLUT among them: they add an offset
// that the test sets to the wall clock's readings and pass the other clocks through. An hour
// back or forward must neither stall the capped loop nor move the runner's clock.
#include "ofAppRunner.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/time.h>
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "app_process.h"
#include "ofRunnerInternal.h"
#include "xvfb.h"

namespace {

int64_t wallOffsetMicros = 0;

bool IsWallClock(clockid_t id) {
  return id == CLOCK_REALTIME || id == CLOCK_REALTIME_COARSE || id == CLOCK_TAI || id == CLOCK_REALTIME_ALARM;
}

}  // namespace

extern "C" int gettimeofday(struct timeval* __restrict tv, void* __restrict tz) noexcept {
  using Real = int (*)(struct timeval*, void*);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "gettimeofday"));
  const int result = real(tv, tz);
  if (result == 0) {
    const int64_t us = int64_t{tv->tv_sec} * 1000000 + tv->tv_usec + wallOffsetMicros;
    tv->tv_sec = us / 1000000;
    tv->tv_usec = us % 1000000;
  }
  return result;
}

extern "C" int clock_gettime(clockid_t id, struct timespec* tp) noexcept {
  using Real = int (*)(clockid_t, struct timespec*);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "clock_gettime"));
  const int result = real(id, tp);
  if (result == 0 && IsWallClock(id)) {
    const int64_t ns = int64_t{tp->tv_sec} * 1000000000 + tp->tv_nsec + wallOffsetMicros * 1000;
    tp->tv_sec = ns / 1000000000;
    tp->tv_nsec = ns % 1000000000;
  }
  return result;
}

namespace {

using cltest::AppProcess;
using cltest::Report;

constexpr int64_t kHour = 3600LL * 1000000;

struct Step {
  int update;  // the wall clock moves during this update
  int64_t byMicros;
};

const std::vector<Step> kSteps = {{10, -kHour}, {20, kHour}, {30, kHour}, {40, -kHour}};
constexpr int kUpdates = 50;

int64_t WallMicros() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return int64_t{tv.tv_sec} * 1000000 + tv.tv_usec;
}

// The runner's clock as the loop reads it. The loop's last reading before update is the
// update step's start, from which the cap counts; update holds the clock there, so that the
// application's readings are that start too. A reading of its own inside update would come
// later by however long the machine kept the process waiting in between, and make a gap
// look shorter than the cap made it.
int64_t lastReading = 0;
int64_t heldMicros = -1;

int64_t LoopClock() {
  if (heldMicros >= 0) return heldMicros;
  return lastReading = clrunner::MonotonicElapsedMicros();
}

// Reports each update step's start on the runner's clock, and the wall clock.
struct SteppedApp : ofSimpleApp {
  int updates = 0;
  void setup() override { ofSetFrameRate(50); }
  void update() override {
    if (updates > kUpdates) return;
    heldMicros = lastReading;
    for (const Step& s : kSteps) {
      if (s.update == updates) wallOffsetMicros += s.byMicros;
    }
    Report("update %d %lld %d %lld", updates++, static_cast<long long>(ofGetElapsedTimeMicros()),
           ofGetElapsedTimeMillis(), static_cast<long long>(WallMicros()));
    heldMicros = -1;
  }
};

// long long: the microsecond readings overflow a long of 32 bits.
std::vector<long long> Numbers(const std::string& line) {
  std::vector<long long> out(4);
  if (sscanf(line.c_str(), "update %lld %lld %lld %lld", &out[0], &out[1], &out[2], &out[3]) != 4) out.clear();
  return out;
}

TEST(WallClockStep, AnHourBackOrForwardNeitherStallsTheCappedLoopNorMovesTheClock) {
  cltest::XvfbServer x;
  ASSERT_TRUE(x.ok());
  AppProcess app(x.display(), [] {
    clrunner::elapsedMicrosSource = LoopClock;
    ofSetupOpenGL(500, 300, 0);
    ofRunApp(new SteppedApp);
  });
  // A stalled loop waits out the hour; a minute is generous for 50 frames of 19 ms.
  ASSERT_GE(app.waitFor("update " + std::to_string(kUpdates) + " ", 60000), 0) << "the loop stalled";

  std::vector<std::vector<long long>> u;
  for (const std::string& line : app.reports()) {
    const std::vector<long long> v = Numbers(line);
    if (!v.empty()) u.push_back(v);
  }
  ASSERT_GE(u.size(), static_cast<size_t>(kUpdates));
  int64_t wallMoved = 0;
  for (size_t i = 1; i < u.size(); ++i) {
    SCOPED_TRACE("update " + std::to_string(u[i][0]));
    const long long gap = u[i][1] - u[i - 1][1];
    // The cap of 50 holds (19 ms, on the clock's milliseconds), and no step of the wall
    // clock shows in the readings.
    EXPECT_GE(u[i][1] / 1000 - u[i - 1][1] / 1000, 19);
    EXPECT_LT(gap, 600LL * 1000000);
    EXPECT_EQ(u[i][2], u[i][1] / 1000 % (1LL << 31));
    wallMoved = std::max<int64_t>(wallMoved, std::abs(u[i][3] - u[i - 1][3] - gap));
  }
  // The wall clock did move under the program.
  EXPECT_GT(wallMoved, kHour / 2);
}

}  // namespace
