// Pointer motion during the cap's wait (ofWatchPointerDuringWait), in a real window on a
// private X server, on a clock the test drives: the loop's sleeps and its pointer waits move
// the clock, and the pointer wait hands over the motions of a schedule the case plays. No
// real time passes, so the times are exact however loaded the machine is. The platform's
// own wait is checked last, with motion made through XTest.
#include "ofAppRunner.h"

#include <GL/freeglut.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "app_process.h"
#include "ofRunnerInternal.h"
#include "window_platform.h"
#include "xvfb.h"
#include "xwindow.h"

namespace {

using cltest::AppProcess;
using cltest::Report;

constexpr int64_t kMs = 1000;
constexpr int64_t kSecond = 1000 * kMs;
constexpr int64_t kCapFrames = 16 * kMs;  // the cap of 60
constexpr intptr_t kPlayedSocket = 7;     // stands for a client's socket; never opened

struct Motion {
  int64_t at;
  int x, y;
  bool held;
};

struct WaitCase {
  const char* name;
  bool watched;
  bool locked = false;
  std::vector<Motion> motions;
  int64_t seconds = 1;
};
void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.name; }

int64_t drivenMicros = 0;
std::vector<Motion> schedule;
size_t handed = 0;  // motions before this index have been handed over
long pointerWaits = 0;

int64_t DrivenClock() { return drivenMicros; }
void DrivenSleep(int64_t us) { drivenMicros += us; }
bool NoRecord(intptr_t, int64_t us) {
  drivenMicros += us;
  return false;
}

// Motions that came while the loop was not waiting are queued: the next wait hands the
// oldest over at once.
bool DrivenPointer(int64_t us, clrunner::PointerMotion* motion) {
  ++pointerWaits;
  if (handed < schedule.size() && schedule[handed].at <= drivenMicros + us) {
    const Motion& m = schedule[handed++];
    drivenMicros = std::max(drivenMicros, m.at);
    motion->x = m.x;
    motion->y = m.y;
    motion->buttonHeld = m.held;
    return true;
  }
  drivenMicros += us;
  return false;
}

struct WaitApp : ofSimpleApp {
  static WaitCase waitCase;
  void setup() override {
    schedule = waitCase.motions;
    clrunner::elapsedMicrosSource = DrivenClock;
    clrunner::sleepMicros = DrivenSleep;
    clrunner::waitReadableMicros = NoRecord;
    clrunner::waitPointerMicros = DrivenPointer;
    ofSetFrameRate(60);
    if (waitCase.locked) ofLockFramesTo(kPlayedSocket);
    ofWatchPointerDuringWait(waitCase.watched);
  }
  void update() override {
    if (drivenMicros >= waitCase.seconds * kSecond) {
      Report("end %ld", pointerWaits);
      ::exit(0);
    }
    Report("update %ld %d", static_cast<long>(drivenMicros), ofGetFrameNum());
  }
  void mouseMoved(int x, int y) override {
    Report("moved %ld %d %d %d %d %d", static_cast<long>(drivenMicros), ofGetFrameNum(), x, y, mouseX, mouseY);
  }
  void mouseDragged(int x, int y, int) override {
    Report("dragged %ld %d %d %d %d %d", static_cast<long>(drivenMicros), ofGetFrameNum(), x, y, mouseX, mouseY);
  }
};
WaitCase WaitApp::waitCase;

struct Event {
  std::string word;
  std::vector<long> v;
};

struct WaitRun {
  std::vector<Event> events;  // updates and motions, in order
  long pointerWaits = -1;
};

WaitRun RunCase(const WaitCase& c) {
  WaitRun run;
  cltest::XvfbServer x;
  EXPECT_TRUE(x.ok());
  if (!x.ok()) return run;
  AppProcess app(x.display(), [c] {
    WaitApp::waitCase = c;
    ofSetupOpenGL(500, 300, 0);
    ofRunApp(new WaitApp);
  });
  EXPECT_GE(app.waitFor("end", 120000), 0);
  for (const std::string& line : app.reports()) {
    std::istringstream in(line);
    Event e;
    in >> e.word;
    long value;
    while (in >> value) e.v.push_back(value);
    if (e.word == "end") {
      run.pointerWaits = e.v.at(0);
    } else {
      run.events.push_back(e);
    }
  }
  return run;
}

std::vector<int64_t> UpdateTimes(const WaitRun& run) {
  std::vector<int64_t> times;
  for (const Event& e : run.events) {
    if (e.word == "update") times.push_back(e.v.at(0));
  }
  return times;
}

// Motions every `every` microseconds from `from` up to (not including) `to`, each at a
// position of its own; `held` for a drag.
std::vector<Motion> Motions(int64_t from, int64_t to, int64_t every, bool held = false) {
  std::vector<Motion> out;
  for (int64_t at = from; at < to; at += every) {
    const int i = static_cast<int>(out.size());
    out.push_back({at, i % 500, (i / 500) % 300, held});
  }
  return out;
}

class PointerWaitTest : public ::testing::TestWithParam<WaitCase> {};

// Watched, each motion reaches its callback the moment it comes, inside the frame it came
// in, with the fields set; the frames keep the cap's timer. Not watched (or locked), the
// loop never watches and the motions wait for the end of the wait.
TEST_P(PointerWaitTest, MotionsReachTheAppTheMomentTheyComeAndTheFramesKeepTheirPace) {
  const WaitCase c = GetParam();
  const WaitRun run = RunCase(c);
  const std::vector<int64_t> updates = UpdateTimes(run);
  ASSERT_GE(updates.size(), 30u);
  for (size_t i = 1; i < updates.size(); ++i) {
    ASSERT_EQ(updates[i] - updates[i - 1], kCapFrames) << "update at " << updates[i] << " us";
  }
  const bool watching = c.watched && !c.locked;
  if (!watching) {
    EXPECT_EQ(run.pointerWaits, 0);
    return;
  }
  size_t next = 0;
  long frame = -1;  // of the last update; its frame is shown before the wait that follows
  for (const Event& e : run.events) {
    if (e.word == "update") {
      frame = e.v.at(1);
      continue;
    }
    ASSERT_LT(next, c.motions.size()) << "more motions than were played";
    const Motion& m = c.motions.at(next++);
    SCOPED_TRACE("motion at " + std::to_string(m.at) + " us");
    EXPECT_EQ(e.word, m.held ? "dragged" : "moved");
    EXPECT_EQ(e.v.at(0), m.at) << "handed over later than it came";
    EXPECT_EQ(e.v.at(1), frame + 1) << "not inside the wait it came in";
    EXPECT_EQ(e.v.at(2), m.x);
    EXPECT_EQ(e.v.at(3), m.y);
    EXPECT_EQ(e.v.at(4), m.x) << "mouseX not set before the callback";
    EXPECT_EQ(e.v.at(5), m.y) << "mouseY not set before the callback";
  }
  // Every motion played during the run, each once and in order.
  size_t played = 0;
  while (played < c.motions.size() && c.motions[played].at < updates.back()) ++played;
  EXPECT_GE(next, played);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PointerWaitTest,
    ::testing::Values(
        // A few motions, each in the middle of a wait.
        WaitCase{"MidWait", true, false, Motions(205 * kMs + 300, 900 * kMs, 37 * kMs)},
        WaitCase{"DragMidWait", true, false, Motions(205 * kMs + 300, 900 * kMs, 37 * kMs, true)},
        // Far more motions than frames: every one handed over, the frames unmoved.
        WaitCase{"Flood", true, false, Motions(100 * kMs, 900 * kMs, 100)},
        WaitCase{"NotWatched", false, false, Motions(205 * kMs, 900 * kMs, 37 * kMs)},
        // A client's lock on its socket wins over the pointer.
        WaitCase{"LockedWins", true, true, Motions(205 * kMs, 900 * kMs, 37 * kMs)}),
    [](const ::testing::TestParamInfo<WaitCase>& info) { return info.param.name; });

// The platform's wait on the X connection: a motion made by another client ends it with
// the position, and a key press or a button leaves it to run to its end, queued for GLUT.
TEST(PointerWaitOnX, TakesMotionOffTheConnectionAndLeavesTheRest) {
  cltest::XvfbServer x;
  ASSERT_TRUE(x.ok());
  AppProcess app(x.display(), [] {
    ofSetupOpenGL(500, 300, 0);
    // GLUT maps the window from its loop: turned by hand until the test has seen it mapped.
    glutDisplayFunc([] {});
    Report("window");
    std::string cmd;
    for (int turns = 0; turns < 20000 && !(cltest::PollCommand(&cmd) && cmd == "go"); ++turns) {
      glutMainLoopEvent();
      usleep(1000);
    }
    for (cmd = cltest::WaitCommand(); !cmd.empty(); cmd = cltest::WaitCommand()) {
      clrunner::PointerMotion motion;
      const int64_t us = cmd == "short" ? 200 * kMs : 60 * kSecond;  // the long one only ends early
      if (clrunner::WaitForPointerMotion(us, &motion)) {
        Report("motion %d %d %d", motion.x, motion.y, motion.buttonHeld ? 1 : 0);
      } else {
        Report("none");
      }
    }
  });
  ASSERT_GE(app.waitFor("window", 20000), 0);
  cltest::XClient xc(x.display());
  ASSERT_TRUE(xc.ok());
  const unsigned long window = xc.waitForOnlyTopLevel(20000);
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(xc.waitForMapped(window, 20000));
  ASSERT_TRUE(app.send("go"));

  struct Step {
    const char* name;
    const char* wait;
    int x, y;
    bool press;
    const char* expect;
  };
  const Step steps[] = {
      {"a move", "long", 120, 45, false, "motion 120 45 0"},
      {"a drag", "long", 130, 50, true, "motion 130 50 1"},
      {"nothing", "short", -1, -1, false, "none"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    const size_t from = app.reports().size();
    if (s.press) {
      ASSERT_TRUE(xc.pressButton(1));
    }
    if (s.x >= 0) {
      ASSERT_TRUE(xc.movePointer(window, s.x, s.y));
    }
    ASSERT_TRUE(app.send(s.wait));
    std::string line;
    ASSERT_GE(app.waitFor("", 70000, &line, from), 0);
    EXPECT_EQ(line, s.expect);
    if (s.press) {
      ASSERT_TRUE(xc.releaseButton(1));
    }
  }
}

}  // namespace
