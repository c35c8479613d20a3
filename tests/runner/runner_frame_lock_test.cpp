// Frames locked to records (ofLockFramesTo), in a real window on a private X server, on a
// clock the test drives: the loop's sleeps and its socket waits move the clock, and the
// socket wait sees the records of a schedule the case plays. No real time passes and no
// socket is opened, so the gaps are exact however loaded the machine is.
#include "ofAppRunner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "app_process.h"
#include "ofRunnerInternal.h"
#include "xvfb.h"

namespace {

using cltest::AppProcess;
using cltest::Report;

constexpr int64_t kMs = 1000;
constexpr int64_t kSecond = 1000 * kMs;
constexpr intptr_t kPlayedSocket = 7;  // stands for a client's socket; never opened

// Records every `every` microseconds from `from` up to (not including) `to`.
struct Records {
  int64_t from, to, every;
};

struct LockCase {
  const char* name;
  bool locked;
  std::vector<Records> records;
  double seconds;  // length of the run
  // Records no faster than the cap: each is shown within a frame of its arrival. Faster,
  // only the last of those a frame takes in is shown.
  bool eachWithinAFrame = false;
  int rate = 60;              // the cap
  int64_t updateMicros = 0;   // what each update takes on the clock
};
void PrintTo(const LockCase& c, std::ostream* os) { *os << c.name; }

int64_t drivenMicros = 0;
std::vector<int64_t> arrivals;  // of the case's records, in order
size_t takenIn = 0;             // arrivals before this index have been taken in by an update
long socketWaits = 0;

int64_t DrivenClock() { return drivenMicros; }
void DrivenSleep(int64_t us) { drivenMicros += us; }

// A datagram waits once the next record not yet taken in has arrived.
bool DrivenWait(intptr_t socket, int64_t us) {
  ++socketWaits;
  if (socket == kPlayedSocket && takenIn < arrivals.size() && arrivals[takenIn] <= drivenMicros + us) {
    drivenMicros = std::max(drivenMicros, arrivals[takenIn]);
    return true;
  }
  drivenMicros += us;
  return false;
}

struct LockApp : ofSimpleApp {
  static LockCase lockCase;
  void setup() override {
    for (const Records& r : lockCase.records) {
      for (int64_t at = r.from; at < r.to; at += r.every) arrivals.push_back(at);
    }
    clrunner::elapsedMicrosSource = DrivenClock;
    clrunner::sleepMicros = DrivenSleep;
    clrunner::waitReadableMicros = DrivenWait;
    ofSetFrameRate(lockCase.rate);
    if (lockCase.locked) ofLockFramesTo(kPlayedSocket);
  }
  // As a client's drain: takes in every record that has arrived, and tells the oldest.
  void update() override {
    if (drivenMicros >= lockCase.seconds * kSecond) {
      Report("end %ld", socketWaits);
      ::exit(0);
    }
    const size_t first = takenIn;
    while (takenIn < arrivals.size() && arrivals[takenIn] <= drivenMicros) ++takenIn;
    const long oldest = takenIn > first ? static_cast<long>(arrivals[first]) : -1;
    Report("update %ld %d %ld", static_cast<long>(drivenMicros), ofGetFrameNum(), oldest);
    drivenMicros += lockCase.updateMicros;
  }
  void draw() override { Report("draw %d", ofGetFrameNum()); }
};
LockCase LockApp::lockCase;

struct Update {
  int64_t micros;
  long frame;
  int64_t oldest;  // arrival of the oldest record taken in, -1 for none
};

struct LockRun {
  std::vector<Update> updates;
  long socketWaits = 0;
};

std::vector<long> Numbers(const std::string& line) {
  std::istringstream in(line);
  std::string word;
  in >> word;
  std::vector<long> out;
  long v;
  while (in >> v) out.push_back(v);
  return out;
}

std::string Word(const std::string& line) { return line.substr(0, line.find(' ')); }

// Runs the case; checks on the way that updates and draws alternate with the frame count.
LockRun RunCase(const LockCase& c) {
  LockRun run;
  cltest::XvfbServer x;
  EXPECT_TRUE(x.ok());
  if (!x.ok()) return run;
  AppProcess app(x.display(), [c] {
    LockApp::lockCase = c;
    ofSetupOpenGL(500, 300, 0);
    ofRunApp(new LockApp);
  });
  EXPECT_GE(app.waitFor("end", 120000), 0);
  long draws = 0;
  std::string previous;
  for (const std::string& line : app.reports()) {
    const std::vector<long> v = Numbers(line);
    const std::string word = Word(line);
    if (word == "end") run.socketWaits = v.at(0);
    if (word == "update") {
      EXPECT_EQ(v.at(1), draws) << "the frame number of the update at " << v.at(0) << " us";
      if (!run.updates.empty()) {
        EXPECT_EQ(previous, "draw") << "two updates without a draw, at " << v.at(0) << " us";
      }
      run.updates.push_back({v.at(0), v.at(1), v.at(2)});
    }
    if (word == "draw") {
      EXPECT_EQ(v.at(0), draws) << "the frame number of draw " << draws;
      ++draws;
    }
    previous = word;
  }
  return run;
}

// Most updates in any second that starts at an update.
int MostInASecond(const std::vector<Update>& u) {
  int most = 0;
  for (size_t i = 0, j = 0; i < u.size(); ++i) {
    while (j < u.size() && u[j].micros < u[i].micros + kSecond) ++j;
    most = std::max(most, static_cast<int>(j - i));
  }
  return most;
}

// The cap of 60 gives frames of 16 ms: its own timer makes at most 63 in a second.
constexpr int kCapFrames = 16 * kMs;
constexpr int kMostInASecond = 63;

class FrameLockTest : public ::testing::TestWithParam<LockCase> {};

TEST_P(FrameLockTest, FramesFollowRecordsWithinTheCapAndKeepItsTimerWithoutThem) {
  const LockCase c = GetParam();
  const LockRun run = RunCase(c);
  const std::vector<Update>& u = run.updates;
  ASSERT_GE(u.size(), 60u);
  // Never more frames in a second than the cap's own timer makes, whatever comes.
  EXPECT_LE(MostInASecond(u), kMostInASecond);

  const int64_t lastRecord = c.records.empty() ? 0 : c.records.back().to;
  for (size_t i = 1; i < u.size(); ++i) {
    SCOPED_TRACE("update at " + std::to_string(u[i].micros) + " us");
    const int64_t gap = u[i].micros - u[i - 1].micros;
    // However fast records come, frames never come sooner than half a frame apart.
    EXPECT_GE(gap, kCapFrames / 2);
    // The last record's frame waits up to a frame and a half for another.
    if (!c.locked || u[i].micros > lastRecord + 4 * kCapFrames) {
      // The cap's timer alone: without the lock, and once records stopped.
      ASSERT_EQ(gap, kCapFrames);
    }
    if (c.eachWithinAFrame && u[i].oldest >= 0) {
      // A record is shown within a frame of its arrival (the cap's wait would take up to one).
      EXPECT_LT(u[i].micros - u[i].oldest, kCapFrames);
    }
  }
  if (!c.locked) {
    EXPECT_EQ(run.socketWaits, 0);
  }
}

// Slower than the cap, at a phase where each record arrives past the middle of a wait: each
// is taken in the moment it arrives, before the wait would have ended.
TEST(FrameLock, ARecordArrivingMidWaitIsTakenInBeforeTheWaitWouldHaveEnded) {
  const LockRun run = RunCase({"TenAfterHalfAFrame", true, {{510 * kMs, 3 * kSecond, 100 * kMs}}, 3});
  const std::vector<Update>& u = run.updates;
  int records = 0;
  for (size_t i = 1; i < u.size(); ++i) {
    if (u[i].oldest < 0) continue;
    SCOPED_TRACE("record of " + std::to_string(u[i].oldest) + " us");
    ++records;
    EXPECT_EQ(u[i].micros, u[i].oldest);
    EXPECT_LT(u[i].micros, u[i - 1].micros + kCapFrames);
  }
  EXPECT_GE(records, 24);
}

// A server at its own cap of 60 sends every 16 ms or a little more; every record it sends
// is taken in at its arrival, the first one or two aside (the timer's phase before them).
TEST(FrameLock, RecordsOfAServerAtTheSameCapAreAllTakenInOnArrival) {
  struct Pace {
    const char* name;
    int64_t every;
  };
  for (const Pace p : {Pace{"16 ms", 16 * kMs}, Pace{"16.4 ms", 16400}, Pace{"16.9 ms", 16900}}) {
    SCOPED_TRACE(p.name);
    const LockRun run = RunCase({p.name, true, {{203 * kMs + 300, 2 * kSecond, p.every}}, 2});
    int records = 0, late = 0;
    for (const Update& up : run.updates) {
      if (up.oldest < 0) continue;
      ++records;
      if (up.micros != up.oldest && records > 2) ++late;
    }
    EXPECT_GE(records, 100);
    EXPECT_EQ(late, 0);
  }
}

// A cap above 1000 a second has frames of 0 whole milliseconds: no wait, locked or not, and
// no allowance to divide a second by.
TEST(FrameLock, ACapAboveAThousandWaitsForNothingLockedOrNot) {
  // Updates of 0.3 ms: a cap of even 1 ms would show in every gap.
  struct Rate {
    int rate;
    bool locked;
  };
  for (const Rate r : {Rate{1001, true}, Rate{INT_MAX, false}}) {
    SCOPED_TRACE(std::to_string(r.rate) + (r.locked ? " locked" : " unlocked"));
    LockCase c{"", r.locked, {{0, 50 * kMs, 1 * kMs}}, 0.05};
    c.rate = r.rate;
    c.updateMicros = 300;
    const LockRun run = RunCase(c);
    ASSERT_GE(run.updates.size(), 150u) << "the loop ended early";
    for (size_t i = 1; i < run.updates.size(); ++i) {
      ASSERT_EQ(run.updates[i].micros - run.updates[i - 1].micros, c.updateMicros)
          << "update at " << run.updates[i].micros << " us";
    }
    EXPECT_EQ(run.socketWaits, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FrameLockTest,
    ::testing::Values(
        // Without the lock the cap's timer alone sets every gap, records or not.
        LockCase{"UnlockedWithRecords", false, {{0, 2 * kSecond, 10 * kMs}}, 2},
        // Far faster than the cap, then none: at most the cap's frames in any second, then
        // its timer.
        LockCase{"FloodThenSilence", true, {{100 * kMs, 2500 * kMs, 1 * kMs}}, 4},
        LockCase{"TwiceTheCapThenSilence", true, {{100 * kMs, 2500 * kMs, 8 * kMs}}, 4},
        // A little slower than the cap, then none.
        LockCase{"JustBelowTheCapThenSilence", true, {{37 * kMs, 1 * kSecond, 16700}}, 3, true},
        // No record ever: the timer alone.
        LockCase{"LockedWithoutRecords", true, {}, 2}),
    [](const ::testing::TestParamInfo<LockCase>& info) { return info.param.name; });

}  // namespace
