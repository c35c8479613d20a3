// Pointer and key input through a real X server: events made with XTest reach the
// program's window, and the application's callbacks and mouse fields show what the
// runner made of them. Escape is watched from outside, on the child's exit status.
#include "ofAppRunner.h"

#include <gtest/gtest.h>

#include <GL/glx.h>
#include <X11/keysym.h>
#include <poll.h>
#include <signal.h>
#include <string.h>  // sigabbrev_np
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "app_process.h"
#include "ofRunnerInternal.h"
#include "xvfb.h"
#include "xwindow.h"

namespace {

using cltest::AppProcess;
using cltest::Report;

constexpr int kWait = 20000;

// Reports every callback with the mouse fields as they are when it runs. With hold set,
// setup waits for "go" so that input can queue up before the first frame.
bool holdSetup = false;
// For a screen nobody attends: Escape ends nothing, stop signals go through exit.
bool kiosk = false;

struct InputApp : ofSimpleApp {
  ~InputApp() override { Report("destroyed"); }
  void setup() override {
    Report("setup");
    if (holdSetup) cltest::WaitCommand();
  }
  void update() override {
    std::string cmd;
    if (cltest::PollCommand(&cmd) && cmd == "ping") {
      Report("pong %d mouse %d %d", ofGetFrameNum(), mouseX, mouseY);
    }
    if (ofGetFrameNum() == 3) Report("frame 3");
  }
  void exit() override { Report("exit"); }
  void keyPressed(int key) override { Report("keyPressed %d frame %d", key, ofGetFrameNum()); }
  void keyReleased(int key) override { Report("keyReleased %d", key); }
  void mouseMoved(int x, int y) override {
    Report("moved %d %d mouse %d %d", x, y, mouseX, mouseY);
  }
  void mouseDragged(int x, int y, int button) override {
    Report("dragged %d %d button %d mouse %d %d", x, y, button, mouseX, mouseY);
  }
  void mousePressed(int x, int y, int button) override {
    Report("pressed %d %d button %d mouse %d %d", x, y, button, mouseX, mouseY);
  }
  void mouseReleased() override { Report("released mouse %d %d", mouseX, mouseY); }
};

class InputTest : public ::testing::Test {
 protected:
  void Start(bool hold) {
    ASSERT_TRUE(x.ok());
    app.reset(new AppProcess(x.display(), [hold] {
      holdSetup = hold;
      ofSetupOpenGL(500, 300, 0);
      if (kiosk) {
        ofSetEscapeQuits(false);
        ofExitOnStopSignals();
      }
      ofRunApp(new InputApp);
    }));
    xc.reset(new cltest::XClient(x.display()));
    ASSERT_TRUE(xc->ok());
    ASSERT_GE(app->waitFor("setup", kWait), 0);
    window = xc->waitForOnlyTopLevel(kWait);
    ASSERT_NE(window, 0u);
    if (!hold) {
      ASSERT_GE(app->waitFor("frame 3", kWait), 0);
    }
  }

  // A round trip through update: every event sent before it has been handled.
  std::string Ping() {
    const size_t from = app->reports().size();
    std::string line;
    if (!app->send("ping") || app->waitFor("pong ", kWait, &line, from) < 0) return "";
    return line;
  }

  std::vector<std::string> ReportsFrom(size_t from) {
    const std::vector<std::string> r = app->reports();
    return std::vector<std::string>(r.begin() + std::min(from, r.size()), r.end());
  }

  cltest::XvfbServer x;
  std::unique_ptr<AppProcess> app;
  std::unique_ptr<cltest::XClient> xc;
  unsigned long window = 0;
};

TEST_F(InputTest, PointerEventsBeforeTheFirstFrameChangeNothingButKeysArrive) {
  Start(true);
  // While setup waits, nothing has been displayed yet.
  ASSERT_TRUE(xc->focus(window));
  ASSERT_TRUE(xc->movePointer(window, 100, 100));
  ASSERT_TRUE(xc->pressButton(1));
  ASSERT_TRUE(xc->movePointer(window, 110, 105));
  ASSERT_TRUE(xc->releaseButton(1));
  ASSERT_TRUE(xc->pressButton(3));  // held into the first frames
  ASSERT_TRUE(xc->tapKey(XK_a));
  ASSERT_TRUE(app->send("go"));

  const std::string pong = Ping();
  ASSERT_NE(pong, "");
  EXPECT_EQ(pong.substr(pong.find("mouse")), "mouse 0 0");
  const std::vector<std::string> seen = ReportsFrom(0);
  for (const std::string& line : seen) {
    EXPECT_TRUE(line.rfind("moved", 0) && line.rfind("dragged", 0) && line.rfind("pressed", 0) &&
                line.rfind("released", 0))
        << line;
  }
  EXPECT_NE(std::find(seen.begin(), seen.end(), "keyPressed 97 frame 0"), seen.end());
  EXPECT_NE(std::find(seen.begin(), seen.end(), "keyReleased 97"), seen.end());

  // The right button was pressed before the first frame: a drag reports the starting
  // button, 0, not 2.
  size_t from = app->reports().size();
  ASSERT_TRUE(xc->movePointer(window, 130, 140));
  EXPECT_GE(app->waitFor("dragged 130 140 button 0 mouse 130 140", kWait, nullptr, from), 0);
  ASSERT_TRUE(xc->releaseButton(3));
  EXPECT_GE(app->waitFor("released mouse 130 140", kWait, nullptr, from), 0);
}

struct PointerStep {
  const char* what;
  enum { Move, MoveOnRoot, Press, Release } action;
  int a, b;  // position (window pixels, or root pixels), or X button
  const char* expected;
};

TEST_F(InputTest, AfterTheFirstFrameMotionDragAndButtonsReachTheCallbacks) {
  Start(false);
  const PointerStep steps[] = {
      {"move", PointerStep::Move, 50, 60, "moved 50 60 mouse 50 60"},
      {"press left", PointerStep::Press, 1, 0, "pressed 50 60 button 0 mouse 50 60"},
      {"drag left", PointerStep::Move, 70, 80, "dragged 70 80 button 0 mouse 70 80"},
      {"press right", PointerStep::Press, 3, 0, "pressed 70 80 button 2 mouse 70 80"},
      {"release right", PointerStep::Release, 3, 0, "released mouse 70 80"},
      // Left is still held, but the last press or release was the right button's.
      {"drag after right", PointerStep::Move, 90, 95, "dragged 90 95 button 2 mouse 90 95"},
      {"release left", PointerStep::Release, 1, 0, "released mouse 90 95"},
      {"move again", PointerStep::Move, 200, 150, "moved 200 150 mouse 200 150"},
      {"press middle", PointerStep::Press, 2, 0, "pressed 200 150 button 1 mouse 200 150"},
      {"drag middle", PointerStep::Move, 300, 250, "dragged 300 250 button 1 mouse 300 250"},
      // With a button held the pointer may leave the window; positions are not clamped.
      {"drag outside", PointerStep::MoveOnRoot, 700, 500, "dragged 701 501 button 1 mouse 701 501"},
      {"release outside", PointerStep::Release, 2, 0, "released mouse 701 501"},
      {"back inside", PointerStep::Move, 10, 20, "moved 10 20 mouse 10 20"},
  };
  cltest::WindowGeometry g;
  ASSERT_TRUE(xc->geometry(window, &g));
  ASSERT_EQ(g.x, -1) << "the root positions below assume the window at (-1, -1)";
  ASSERT_EQ(g.y, -1);
  for (const PointerStep& s : steps) {
    SCOPED_TRACE(s.what);
    const size_t from = app->reports().size();
    switch (s.action) {
      case PointerStep::Move: ASSERT_TRUE(xc->movePointer(window, s.a, s.b)); break;
      case PointerStep::MoveOnRoot: ASSERT_TRUE(xc->movePointerOnRoot(s.a, s.b)); break;
      case PointerStep::Press: ASSERT_TRUE(xc->pressButton(s.a)); break;
      case PointerStep::Release: ASSERT_TRUE(xc->releaseButton(s.a)); break;
    }
    std::string line;
    ASSERT_GE(app->waitFor(s.expected, kWait, &line, from), 0);
    // The position is there for every later update too.
    const std::string pong = Ping();
    const std::string expected = s.expected;
    ASSERT_NE(pong, "");
    EXPECT_EQ(pong.substr(pong.find("mouse")), expected.substr(expected.find("mouse")));
    // Nothing but the expected callback (and the pong) came from this step.
    for (const std::string& r : ReportsFrom(from)) {
      if (r.rfind("pong", 0) == 0 || r == "frame 3") continue;
      EXPECT_EQ(r, s.expected);
    }
  }
}

struct KeyCase {
  unsigned long keysym;
  int code;
};

TEST_F(InputTest, KeysArriveAsCharacterCodesAndSpecialKeysAs256PlusTheirCode) {
  Start(false);
  ASSERT_TRUE(xc->focus(window));
  const KeyCase keys[] = {
      {XK_Left, 356}, {XK_Up, 357}, {XK_Right, 358},    {XK_Down, 359},
      {XK_F1, 257},   {XK_F12, 268}, {XK_Page_Up, 360}, {XK_Home, 362},
      {XK_End, 363},  {XK_Insert, 364}, {XK_a, 97},     {XK_space, 32},
      {XK_Return, 13}, {XK_Tab, 9},   {XK_BackSpace, 8},
  };
  for (const KeyCase& k : keys) {
    SCOPED_TRACE(k.code);
    const size_t from = app->reports().size();
    ASSERT_TRUE(xc->tapKey(k.keysym));
    const int pressed = app->waitFor("keyPressed " + std::to_string(k.code) + " ", kWait, nullptr, from);
    EXPECT_GE(pressed, 0);
    EXPECT_GT(app->waitFor("keyReleased " + std::to_string(k.code), kWait, nullptr, from), pressed);
  }
  EXPECT_NE(Ping(), "");
}

TEST_F(InputTest, EscapeCallsKeyPressedThenEndsWithStatusZeroThroughTheExitHandler) {
  Start(false);
  ASSERT_TRUE(xc->focus(window));
  const size_t from = app->reports().size();
  ASSERT_TRUE(xc->pressKey(XK_Escape));
  int status = -1;
  ASSERT_TRUE(app->waitExit(kWait, &status));
  xc->releaseKey(XK_Escape);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::vector<std::string> tail = ReportsFrom(from);
  tail.erase(std::remove_if(tail.begin(), tail.end(),
                            [](const std::string& r) { return r == "frame 3"; }),
             tail.end());
  ASSERT_EQ(tail.size(), 3u);
  EXPECT_EQ(tail[0].substr(0, 14), "keyPressed 27 ");
  EXPECT_EQ(tail[1], "exit");
  EXPECT_EQ(tail[2], "destroyed");
}

TEST_F(InputTest, ReleasingEscapeAloneDoesNotEndTheProgram) {
  Start(false);
  // Press Escape while the pointer, and with it the focus, is outside the window; release
  // it over the window: the window sees only the release.
  ASSERT_TRUE(xc->focus(0));
  ASSERT_TRUE(xc->movePointerOnRoot(700, 500));
  ASSERT_TRUE(xc->pressKey(XK_Escape));
  ASSERT_TRUE(xc->movePointer(window, 100, 100));
  const size_t from = app->reports().size();
  ASSERT_TRUE(xc->releaseKey(XK_Escape));
  EXPECT_GE(app->waitFor("keyReleased 27", kWait, nullptr, from), 0);
  EXPECT_NE(Ping(), "");
  for (const std::string& r : ReportsFrom(0)) EXPECT_EQ(r.rfind("keyPressed 27", 0), std::string::npos) << r;
  int status = 0;
  EXPECT_FALSE(app->waitExit(100, &status));
}

TEST_F(InputTest, EscapeThatDoesNotQuitStillCallsKeyPressed) {
  kiosk = true;
  Start(false);
  ASSERT_TRUE(xc->focus(window));
  const size_t from = app->reports().size();
  ASSERT_TRUE(xc->tapKey(XK_Escape));
  EXPECT_GE(app->waitFor("keyPressed 27 ", kWait, nullptr, from), 0);
  EXPECT_GE(app->waitFor("keyReleased 27", kWait, nullptr, from), 0);
  EXPECT_NE(Ping(), "");
  int status = 0;
  EXPECT_FALSE(app->waitExit(100, &status));
}

// Each stop signal ends the loop through exit(0): the application's exit and destructor
// run. Without ofExitOnStopSignals the signal's default action ends it, and neither runs.
struct StopSignalCase {
  int signal;
  bool watched;
};
class StopSignal : public InputTest, public ::testing::WithParamInterface<StopSignalCase> {};

TEST_P(StopSignal, EndsThroughTheExitHandlerOnlyWhenWatched) {
  kiosk = GetParam().watched;
  Start(false);
  const size_t from = app->reports().size();
  ASSERT_EQ(kill(app->pid(), GetParam().signal), 0);
  int status = -1;
  ASSERT_TRUE(app->waitExit(kWait, &status));
  std::vector<std::string> tail = ReportsFrom(from);
  tail.erase(std::remove_if(tail.begin(), tail.end(), [](const std::string& r) { return r == "frame 3"; }),
             tail.end());
  if (GetParam().watched) {
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(tail, (std::vector<std::string>{"exit", "destroyed"}));
  } else {
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), GetParam().signal);
    EXPECT_TRUE(tail.empty()) << tail.front();
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignal,
                         ::testing::Values(StopSignalCase{SIGTERM, true}, StopSignalCase{SIGINT, true},
                                           StopSignalCase{SIGHUP, true}, StopSignalCase{SIGTERM, false},
                                           StopSignalCase{SIGHUP, false}),
                         [](const ::testing::TestParamInfo<StopSignalCase>& info) {
                           return std::string(info.param.watched ? "Watched" : "Default") + sigabbrev_np(info.param.signal);
                         });

// ---- fresh input ----
// The pointer moves at a chosen point between one frame's draw and the next update: the
// application moves it itself, over a connection of its own, and waits until the event
// has reached its window's connection. The update that follows must see the new
// position, not the one from before the display step, the swap or the cap's wait.

struct FreshCase {
  const char* name;
  int rate;            // frame-rate cap, 0 for none
  int readsAfterDraw;  // the move happens at this clock reading after draw; 0: in draw
};
void PrintTo(const FreshCase& c, std::ostream* os) { *os << c.name; }

FreshCase freshCase;
cltest::XClient* mover = nullptr;
unsigned long ownWindow = 0;
int readsToMove = 0;
int movedTo = -1;

void MovePointerNow() {
  const int x = movedTo + 10;
  if (!mover->movePointer(ownWindow, x, 100)) return;
  struct pollfd fd = {ConnectionNumber(glXGetCurrentDisplay()), POLLIN, 0};
  if (poll(&fd, 1, 5000) == 1) movedTo = x;
}

int64_t MovingClock() {
  if (readsToMove > 0 && --readsToMove == 0) MovePointerNow();
  return clrunner::MonotonicElapsedMicros();
}

struct FreshApp : ofSimpleApp {
  int rounds = 0;
  int pending = -1;
  void setup() override {
    ofSetFrameRate(freshCase.rate);
    clrunner::elapsedMicrosSource = MovingClock;
  }
  void update() override {
    if (pending < 0) return;
    Report("round %d moved to %d update sees %d", rounds++, movedTo, mouseX);
    pending = -1;
  }
  void draw() override {
    if (ofGetFrameNum() < 3 || rounds >= 5 || pending >= 0) return;
    if (mover == nullptr) {
      mover = new cltest::XClient(getenv("DISPLAY"));
      ownWindow = glXGetCurrentDrawable();
      movedTo = 20;
    }
    pending = movedTo;
    if (freshCase.readsAfterDraw == 0) {
      MovePointerNow();
    } else {
      readsToMove = freshCase.readsAfterDraw;
    }
  }
};

class FreshInputTest : public ::testing::TestWithParam<FreshCase> {};

TEST_P(FreshInputTest, PointerMovedBeforeTheUpdateReachesThatUpdate) {
  cltest::XvfbServer x;
  ASSERT_TRUE(x.ok());
  const FreshCase c = GetParam();
  AppProcess app(x.display(), [c] {
    freshCase = c;
    ofSetupOpenGL(500, 300, 0);
    ofRunApp(new FreshApp);
  });
  ASSERT_GE(app.waitFor("round 4 ", kWait), 0);
  int rounds = 0;
  for (const std::string& r : app.reports()) {
    int round, moved, seen;
    if (sscanf(r.c_str(), "round %d moved to %d update sees %d", &round, &moved, &seen) != 3) {
      continue;
    }
    SCOPED_TRACE(r);
    EXPECT_EQ(moved, 30 + 10 * round) << "the move did not reach the window in time";
    EXPECT_EQ(seen, moved) << "update saw the pointer as it was a frame ago";
    ++rounds;
  }
  EXPECT_EQ(rounds, 5);
}

// Clock readings after draw: the rate estimate after the swap, then the cap's wait.
INSTANTIATE_TEST_SUITE_P(
    Moments, FreshInputTest,
    ::testing::Values(FreshCase{"DuringTheDisplayStep", 0, 0}, FreshCase{"AfterTheSwap", 0, 1},
                      FreshCase{"DuringTheCapsWait", 60, 2}),
    [](const ::testing::TestParamInfo<FreshCase>& info) { return info.param.name; });

}  // namespace
