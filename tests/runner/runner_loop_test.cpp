// The frame loop as an application sees it, in a real window on a private X server:
// call order, frame numbers, window size and colour, auto-clear, the frame-rate
// estimate and cap, the pace of updates on a clock the test drives (long uptimes, a window
// not shown), vertical sync, full-screen mode.
#include "ofAppRunner.h"

#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glu.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <sys/wait.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "app_process.h"
#include "ofRunnerInternal.h"
#include "xvfb.h"
#include "xwindow.h"

namespace {

using cltest::AppProcess;
using cltest::Report;

constexpr int kWait = 20000;

template <typename App>
std::function<void()> Windowed(int w, int h, int mode = 0) {
  return [=] {
    ofSetupOpenGL(w, h, mode);
    ofRunApp(new App);
  };
}

// Numbers after the first word of a report: "update 3 7" gives {3, 7}.
std::vector<int64_t> Numbers(const std::string& line) {
  std::istringstream in(line);
  std::string word;
  in >> word;
  std::vector<int64_t> out;
  int64_t v;
  while (in >> v) out.push_back(v);
  return out;
}

std::string Word(const std::string& line) { return line.substr(0, line.find(' ')); }

class LoopTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(x.ok()); }
  cltest::XvfbServer x;
};

// ---- call order and frame numbers ----

struct OrderApp : ofSimpleApp {
  int updates = 0, draws = 0;
  void setup() override { Report("setup %d", ofGetFrameNum()); }
  void update() override {
    if (updates++ < 40) Report("update %d", ofGetFrameNum());
  }
  void draw() override {
    if (draws++ < 40) Report("draw %d", ofGetFrameNum());
  }
};

TEST_F(LoopTest, SetupRunsOnceThenUpdateAndDrawAlternateWithTheFrameNumber) {
  AppProcess app(x.display(), Windowed<OrderApp>(500, 300));
  ASSERT_GE(app.waitFor("draw 39", kWait), 0);
  const std::vector<std::string> r = app.reports();
  ASSERT_FALSE(r.empty());
  EXPECT_EQ(r[0], "setup 0");

  long draws = 0;
  bool updated = false;
  std::string previous;
  for (size_t i = 1; i < r.size(); ++i) {
    SCOPED_TRACE("report " + std::to_string(i) + ": " + r[i]);
    const std::string word = Word(r[i]);
    ASSERT_TRUE(word == "update" || word == "draw");
    ASSERT_EQ(Numbers(r[i]).size(), 1u);
    // Both see the number of display steps completed before them.
    EXPECT_EQ(Numbers(r[i])[0], draws);
    // Once updates have started, every frame is one update followed by one draw.
    if (updated) {
      EXPECT_NE(word, previous);
    }
    if (word == "draw") ++draws;
    if (word == "update") updated = true;
    previous = word;
  }
  EXPECT_TRUE(updated);
}

// ---- window size, title and colour ----

struct BackgroundApp : ofSimpleApp {
  void update() override {
    std::string cmd;
    if (!cltest::PollCommand(&cmd)) return;
    int r, g, b;
    if (sscanf(cmd.c_str(), "bg %d %d %d", &r, &g, &b) == 3) ofBackground(r, g, b);
    Report("done %s", cmd.c_str());
  }
};

TEST_F(LoopTest, WindowIs500By300UntitledAndShowsTheBackgroundSetInUpdate) {
  AppProcess app(x.display(), Windowed<BackgroundApp>(500, 300));
  cltest::XClient xc(x.display());
  ASSERT_TRUE(xc.ok());
  const unsigned long w = xc.waitForOnlyTopLevel(kWait);
  ASSERT_NE(w, 0u);
  EXPECT_TRUE(xc.waitForSize(w, 500, 300, kWait));
  char* name = nullptr;
  if (XFetchName(xc.display(), w, &name) && name != nullptr) {
    EXPECT_STREQ(name, "");
    XFree(name);
  }

  cltest::Rgb seen;
  EXPECT_TRUE(xc.waitForColour(w, {200, 200, 200}, 0, kWait, &seen)) << cltest::ToString(seen);

  struct Case {
    int r, g, b;
    cltest::Rgb shown;
  };
  const Case cases[] = {
      {10, 120, 250, {10, 120, 250}},
      {255, 0, 128, {255, 0, 128}},
      {0, 0, 0, {0, 0, 0}},
      {-10, 300, 0, {0, 255, 0}},  // out of range: clamped by the clear, not before
      {255, 255, 255, {255, 255, 255}},
  };
  for (const Case& c : cases) {
    const std::string cmd =
        "bg " + std::to_string(c.r) + " " + std::to_string(c.g) + " " + std::to_string(c.b);
    SCOPED_TRACE(cmd);
    ASSERT_TRUE(app.send(cmd));
    ASSERT_GE(app.waitFor("done " + cmd, kWait), 0);
    EXPECT_TRUE(xc.waitForColour(w, c.shown, 0, kWait, &seen)) << cltest::ToString(seen);
    cltest::Rgb corner;
    ASSERT_TRUE(xc.pixel(w, 498, 298, &corner));
    EXPECT_EQ(corner, c.shown) << cltest::ToString(corner);
  }
}

// ---- the window manager's close ----

// Reports each command with the frame it came in, and every frame from then on.
struct CloseApp : ofSimpleApp {
  void update() override {
    std::string cmd;
    if (cltest::PollCommand(&cmd)) Report("got %s", cmd.c_str());
    Report("frame %d", ofGetFrameNum());
  }
};

// By default the close ends the program with status 0; once it is told not to (twice over,
// as a caller may), the loop goes on through close requests.
TEST_F(LoopTest, TheWindowManagersCloseEndsTheLoopUnlessToldNotTo) {
  for (const bool quits : {true, false}) {
    SCOPED_TRACE(quits ? "quits" : "ignored");
    AppProcess app(x.display(), [quits] {
      ofSetupOpenGL(200, 100, 0);
      if (!quits) {
        ofSetWindowCloseQuits(false);
        ofSetWindowCloseQuits(false);
      }
      ofRunApp(new CloseApp);
    });
    cltest::XClient xc(x.display());
    ASSERT_TRUE(xc.ok());
    const unsigned long w = xc.waitForOnlyTopLevel(kWait);
    ASSERT_NE(w, 0u);
    ASSERT_GE(app.waitFor("frame 2", kWait), 0);
    // One close ends a loop that quits, whose window may be gone before a second one.
    for (int i = 0; i < (quits ? 1 : 2); ++i) ASSERT_TRUE(xc.requestClose(w));
    XSync(xc.display(), False);
    int status = 0;
    if (quits) {
      ASSERT_TRUE(app.waitExit(kWait, &status));
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      continue;
    }
    // The requests reached the program before the command; frames after it show it went on.
    ASSERT_TRUE(app.send("after"));
    std::string line;
    const int got = app.waitFor("got after", kWait, &line);
    ASSERT_GE(got, 0) << "the loop stopped";
    // The frame's own line follows the command's, and may not have been read yet.
    std::string frameLine;
    ASSERT_GE(app.waitFor("frame ", kWait, &frameLine, static_cast<size_t>(got) + 1), 0) << "the loop stopped";
    const int frame = static_cast<int>(Numbers(frameLine).at(0));
    EXPECT_GE(app.waitFor("frame " + std::to_string(frame + 3), kWait), 0) << "the loop stopped";
    EXPECT_FALSE(app.waitExit(0, &status)) << "ended, status " << status;
  }
}

// Reports the viewport each draw sees and where the projection puts the window's
// bottom-right pixel corner, whenever either changes.
struct SizeApp : ofSimpleApp {
  std::string last;
  void draw() override {
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    double model[16], proj[16], wx = 0, wy = 0, wz = 0;
    glGetDoublev(GL_MODELVIEW_MATRIX, model);
    glGetDoublev(GL_PROJECTION_MATRIX, proj);
    gluProject(vp[2], vp[3], 0, model, proj, vp, &wx, &wy, &wz);
    char line[96];
    snprintf(line, sizeof line, "size %d %d %d %d corner %.0f %.0f", vp[0], vp[1], vp[2], vp[3], wx, wy);
    if (line != last) Report("%s", line);
    last = line;
    if (ofGetFrameNum() == 3) Report("frame 3");
  }
};

// A window manager (here another client) may resize the window at any time: the next
// frames take the new size for the viewport and for the projection alike.
TEST_F(LoopTest, AWindowResizedFromOutsideIsDrawnAtItsNewSize) {
  AppProcess app(x.display(), Windowed<SizeApp>(500, 300));
  cltest::XClient xc(x.display());
  ASSERT_TRUE(xc.ok());
  const unsigned long w = xc.waitForOnlyTopLevel(kWait);
  ASSERT_NE(w, 0u);
  ASSERT_GE(app.waitFor("size 0 0 500 300 corner 500 0", kWait), 0);
  // The first display step's own reshape to the requested size is done by then.
  ASSERT_GE(app.waitFor("frame 3", kWait), 0);

  struct Size {
    int w, h;
  };
  for (const Size s : {Size{320, 200}, Size{700, 560}, Size{500, 300}}) {
    SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
    const size_t from = app.reports().size();
    XResizeWindow(xc.display(), w, s.w, s.h);
    XSync(xc.display(), False);
    ASSERT_TRUE(xc.waitForSize(w, s.w, s.h, kWait));
    // The projection maps the bottom-right pixel corner to GL's (w, 0).
    const std::string want = "size 0 0 " + std::to_string(s.w) + " " + std::to_string(s.h) +
                             " corner " + std::to_string(s.w) + " 0";
    EXPECT_GE(app.waitFor(want, kWait, nullptr, from), 0) << "last: " << app.reports().back();
  }
}

// ---- auto-clear off ----

// Paints the whole window blue in every draw; reads the back buffer first, which shows
// whether this frame was cleared to the background or still holds the last blue.
struct NoAutoClearApp : ofSimpleApp {
  void setup() override { ofSetBackgroundAuto(false); }
  void draw() override {
    const int frame = ofGetFrameNum();
    if (frame >= 8) return;
    unsigned char px[4];
    glReadBuffer(GL_BACK);
    glReadPixels(250, 150, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    Report("frame %d %d %d %d", frame, px[0], px[1], px[2]);
    ofSetColor(0, 0, 255);
    glRecti(0, 0, 500, 300);
  }
};

TEST_F(LoopTest, WithAutoClearOffOnlyTheFirstThreeFramesAreCleared) {
  AppProcess app(x.display(), Windowed<NoAutoClearApp>(500, 300));
  ASSERT_GE(app.waitFor("frame 7", kWait), 0);
  for (int frame = 0; frame < 8; ++frame) {
    std::string line;
    ASSERT_GE(app.waitFor("frame " + std::to_string(frame) + " ", kWait, &line), 0);
    const std::vector<int64_t> v = Numbers(line);
    ASSERT_EQ(v.size(), 4u);
    if (frame <= 2) {
      EXPECT_EQ(v[1], 200) << line;
      EXPECT_EQ(v[2], 200) << line;
      EXPECT_EQ(v[3], 200) << line;
    } else {
      EXPECT_EQ(v[1], 0) << line;
      EXPECT_EQ(v[2], 0) << line;
      EXPECT_EQ(v[3], 255) << line;
    }
  }
}

// ---- frame-rate estimate, on a clock the test drives ----

// The clock reads what the schedule says for the display step in progress: draw sets it
// just before the estimate reads it.
int fakeMillis = 0;
int64_t FakeClock() { return fakeMillis * int64_t{1000}; }

struct Schedule {
  const char* name;
  int startMs, stepMs;  // display step k ends at startMs + k * stepMs
  // ofGetFrameRate() after display steps 0, 1, 2, ... (a NaN entry is not checked)
  std::vector<float> rates;
};

struct RateApp : ofSimpleApp {
  static Schedule schedule;
  void setup() override { clrunner::elapsedMicrosSource = FakeClock; }
  void draw() override {
    const int k = ofGetFrameNum();
    if (k > static_cast<int>(schedule.rates.size())) return;
    if (k > 0) {
      const float rate = ofGetFrameRate();
      unsigned bits;
      memcpy(&bits, &rate, 4);
      Report("rate %d %u", k - 1, bits);
    }
    fakeMillis = schedule.startMs + k * schedule.stepMs;
  }
};
Schedule RateApp::schedule;
void PrintTo(const Schedule& s, std::ostream* os) { *os << s.name; }

class FrameRateTest : public ::testing::TestWithParam<Schedule> {};

TEST_P(FrameRateTest, SmoothsTheRateOfEachClosedWindow) {
  cltest::XvfbServer x;
  ASSERT_TRUE(x.ok());
  const Schedule s = GetParam();
  AppProcess app(x.display(), [s] {
    RateApp::schedule = s;
    ofSetupOpenGL(500, 300, 0);
    ofRunApp(new RateApp);
  });
  for (size_t k = 0; k < s.rates.size(); ++k) {
    std::string line;
    ASSERT_GE(app.waitFor("rate " + std::to_string(k) + " ", kWait, &line), 0);
    const unsigned bits = static_cast<unsigned>(Numbers(line).at(1));
    float rate;
    memcpy(&rate, &bits, 4);
    SCOPED_TRACE("after display step " + std::to_string(k));
    EXPECT_FALSE(std::isnan(rate));
    if (!std::isnan(s.rates[k])) {
      EXPECT_NEAR(rate, s.rates[k], 1e-3);
    }
  }
}

const float kAny = NAN;

INSTANTIATE_TEST_SUITE_P(
    Schedules, FrameRateTest,
    ::testing::Values(
        // 0/0 in the first step gives 0; then every third 20 ms frame closes a window of
        // 60 ms at 50 fps, and the estimate moves a tenth of the way each time.
        Schedule{"ClockAtZeroInTheFirstStep", 0, 20,
                 {0, 0, 0, 5, 5, 5, 9.5f, 9.5f, 9.5f, 13.55f, 13.55f, 13.55f, 17.195f}},
        Schedule{"ClockAlreadyRunning", 1000, 20, {0, 0, 0, 5, 5, 5, 9.5f, 9.5f, 9.5f, 13.55f}},
        // Exactly 50 ms does not close a window; 100 ms with 2 frames is 20 fps.
        Schedule{"FiftyMillisecondsIsNotEnough", 0, 50, {0, 0, 2, kAny}},
        // Every 200 ms frame closes a window at 5 fps.
        Schedule{"SlowFrames", 0, 200, {0, 0.5f, 0.95f, 1.355f, 1.7195f}},
        // A clock that never moves never closes a window after the first.
        Schedule{"FrozenClock", 0, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}),
    [](const ::testing::TestParamInfo<Schedule>& info) { return info.param.name; });

// ---- frame-rate cap ----

int lastReading = 0;
int64_t RecordingClock() {
  const int64_t now = clrunner::MonotonicElapsedMicros();
  lastReading = static_cast<int>(now / 1000);
  return now;
}

int capRate = 0;
struct CapApp : ofSimpleApp {
  int updates = 0;
  void setup() override {
    clrunner::elapsedMicrosSource = RecordingClock;
    ofSetFrameRate(60);
    ofSetFrameRate(capRate);
  }
  // The last clock reading before update is the one the cap measures from.
  void update() override {
    if (updates++ < 100) Report("update %d %d", ofGetFrameNum(), lastReading);
  }
};

std::vector<std::pair<long, long>> UpdateTimes(AppProcess& app) {
  std::vector<std::pair<long, long>> out;  // (frame number, clock)
  for (const std::string& line : app.reports()) {
    if (Word(line) != "update") continue;
    const std::vector<int64_t> v = Numbers(line);
    out.emplace_back(v.at(0), v.at(1));
  }
  return out;
}

struct CapCase {
  int rate;
  int gapMs;
};
void PrintTo(const CapCase& c, std::ostream* os) { *os << c.rate << " fps"; }

class FrameRateCapTest : public ::testing::TestWithParam<CapCase> {};

TEST_P(FrameRateCapTest, UpdatesAreAtLeastTheFrameTimeApart) {
  cltest::XvfbServer x;
  ASSERT_TRUE(x.ok());
  const CapCase c = GetParam();
  AppProcess app(x.display(), [c] {
    capRate = c.rate;
    ofSetupOpenGL(500, 300, 0);
    ofRunApp(new CapApp);
  });
  ASSERT_GE(app.waitFor("update 30 ", 60000), 0);
  const auto t = UpdateTimes(app);
  int checked = 0;
  for (size_t i = 1; i < t.size() && t[i].first <= 30; ++i) {
    // The cap holds from the first displayed frame on.
    if (t[i].first < 1) continue;
    EXPECT_GE(t[i].second - t[i - 1].second, c.gapMs) << "update in frame " << t[i].first;
    ++checked;
  }
  EXPECT_GE(checked, 29);
}

INSTANTIATE_TEST_SUITE_P(Rates, FrameRateCapTest,
                         ::testing::Values(CapCase{60, 16}, CapCase{30, 33}),
                         [](const ::testing::TestParamInfo<CapCase>& info) {
                           return "Rate" + std::to_string(info.param.rate);
                         });

TEST_F(LoopTest, RateZeroRemovesTheCap) {
  AppProcess app(x.display(), [] {
    capRate = 0;
    ofSetupOpenGL(500, 300, 0);
    ofRunApp(new CapApp);
  });
  ASSERT_GE(app.waitFor("update 99 ", kWait), 0);
  const auto t = UpdateTimes(app);
  long shortest = 1 << 30;
  for (size_t i = 1; i < t.size(); ++i) shortest = std::min(shortest, t[i].second - t[i - 1].second);
  // Uncapped, the loop runs far faster than 60 updates a second.
  EXPECT_LT(shortest, 16);
}

// ---- timing on a clock the test drives ----
// The loop tells and waits for time only through the runner's clock hooks. Here the clock
// stands still unless something moves it: the loop's own waits, and the update and display
// steps by what each case says they take. No real time passes, so the gaps between updates
// are exact however loaded the machine is.

int64_t drivenMicros = 0;
int64_t DrivenClock() { return drivenMicros; }
void DrivenSleep(int64_t us) { drivenMicros += us; }

constexpr int64_t kMs = 1000;
constexpr int64_t kSecond = 1000 * kMs;
constexpr int64_t kDay = 86400 * kSecond;
constexpr int64_t kWrapMs = int64_t{1} << 31;  // where a signed 32-bit count of ms ends

struct Switch {
  double at;  // seconds of the driven clock from the start
  bool shown;
};
// Updates from `from` to `to` seconds after the start come `gapMicros` after the one before.
struct Span {
  double from, to;
  int64_t gapMicros;
};

struct Timing {
  const char* name;
  int64_t startMicros;  // the clock's reading at setup
  int rate;             // frame-rate cap; 0 for none
  int64_t updateMicros;  // what each update takes
  int64_t drawMicros;    // what each display step takes: a swap paced by the display
  bool neverShown;       // the window is unmapped before the loop starts
  std::vector<Switch> switches;
  double seconds;  // length of the run
  std::vector<Span> spans;
  int64_t frameCountAt3 = 0;  // when not 0, the count of frames jumps there at frame 3
  // When not 0, the update at 0.3 s takes long enough that a later one runs from 5 ms
  // before this reading to 5 ms after it (updates of 10 ms under a cap of 60).
  int64_t straddled = 0;
};
void PrintTo(const Timing& t, std::ostream* os) { *os << t.name; }

void SetShown(bool shown) {
  Display* dpy = glXGetCurrentDisplay();
  const GLXDrawable w = glXGetCurrentDrawable();
  if (shown) {
    XMapWindow(dpy, w);
  } else {
    XUnmapWindow(dpy, w);
  }
  // The map or unmap event is queued when XSync returns, so GLUT sees it before it decides
  // on the next display step.
  XSync(dpy, False);
}

struct TimedApp : ofSimpleApp {
  static Timing timing;
  size_t nextSwitch = 0;
  bool jumped = false;
  bool aligned = false;
  void setup() override {
    drivenMicros = timing.startMicros;
    clrunner::elapsedMicrosSource = DrivenClock;
    clrunner::sleepMicros = DrivenSleep;
    ofSetFrameRate(timing.rate);
  }
  void update() override {
    const double at = static_cast<double>(drivenMicros - timing.startMicros) / kSecond;
    if (at >= timing.seconds) {
      Report("end");
      ::exit(0);
    }
    if (nextSwitch < timing.switches.size() && at >= timing.switches[nextSwitch].at) {
      SetShown(timing.switches[nextSwitch++].shown);
    }
    if (timing.frameCountAt3 != 0 && !jumped && ofGetFrameNum() == 3) {
      clrunner::SetFrameCount(timing.frameCountAt3);
      jumped = true;
    }
    Report("update %lld %d %d", static_cast<long long>(drivenMicros), ofGetElapsedTimeMillis(), ofGetFrameNum());
    drivenMicros += timing.updateMicros;
    if (timing.straddled != 0 && !aligned && at >= 0.3) {
      // The next update starts at once, and the ones after it every 16 ms.
      const int64_t first = timing.straddled - 5 * kMs;
      drivenMicros = first - (first - drivenMicros) / (16 * kMs) * (16 * kMs);
      aligned = true;
    }
  }
  void draw() override {
    Report("draw %lld", static_cast<long long>(drivenMicros));
    drivenMicros += timing.drawMicros;
  }
};
Timing TimedApp::timing;

class DrivenClockTest : public ::testing::TestWithParam<Timing> {};

TEST_P(DrivenClockTest, UpdatesKeepThePaceOfTheCapOrOfTheShownFrames) {
  cltest::XvfbServer x;
  ASSERT_TRUE(x.ok());
  const Timing t = GetParam();
  AppProcess app(x.display(), [t] {
    TimedApp::timing = t;
    ofSetupOpenGL(500, 300, 0);
    if (t.neverShown) SetShown(false);
    ofRunApp(new TimedApp);
  });
  ASSERT_GE(app.waitFor("end", 60000), 0);

  struct Update {
    int64_t micros, millis, frame;
  };
  std::vector<Update> updates;
  long draws = 0;
  for (const std::string& line : app.reports()) {
    const std::vector<int64_t> v = Numbers(line);
    if (Word(line) == "draw") ++draws;
    if (Word(line) == "update") updates.push_back({v.at(0), v.at(1), v.at(2)});
  }
  ASSERT_GE(updates.size(), 2u);
  if (t.neverShown) {
    EXPECT_EQ(draws, 0) << "the window was shown";
  }

  for (const Span& s : t.spans) {
    SCOPED_TRACE("from " + std::to_string(s.from) + " s to " + std::to_string(s.to) + " s");
    int checked = 0;
    for (size_t i = 1; i < updates.size(); ++i) {
      const double at = static_cast<double>(updates[i].micros - t.startMicros) / kSecond;
      if (at < s.from || at >= s.to) continue;
      ASSERT_EQ(updates[i].micros - updates[i - 1].micros, s.gapMicros) << "update at " << at << " s";
      ++checked;
    }
    // The span is all updates, none missing.
    EXPECT_GE(checked, static_cast<int>((s.to - s.from) * kSecond / s.gapMicros) - 1);
  }

  int64_t lastFrame = 0;
  for (const Update& u : updates) {
    SCOPED_TRACE("update at " + std::to_string(u.micros) + " us");
    // Milliseconds modulo 2^31: never negative, and running on through every wrap.
    EXPECT_EQ(u.millis, u.micros / kMs % kWrapMs);
    EXPECT_GE(u.frame, lastFrame);
    lastFrame = u.frame;
  }
  if (t.frameCountAt3 != 0) {
    EXPECT_EQ(lastFrame, INT_MAX) << "the frame number stops at INT_MAX";
  }
}

// Caps of 50, 60 and 120 give frames of 19, 16 and 8 ms (1/50 in single precision is just
// under 0.02). Without a cap a shown window is paced by its swaps.
INSTANTIATE_TEST_SUITE_P(
    Cases, DrivenClockTest,
    ::testing::Values(
        // The cap sleeps the rest of the frame, not a whole one on top of the update.
        Timing{"UpdateOf10msUnderACapOf50", 0, 50, 10 * kMs, 0, false, {}, 3, {{0.5, 3, 19 * kMs}}},
        // With no display step to pace it, the cap alone sets the pace: 8 ms at 120.
        Timing{"NeverShownUnderACapOf120", 0, 120, 0, 0, true, {}, 3, {{0.1, 3, 8 * kMs}}},
        // Shown at 50 frames a second, hidden for 2 s, shown for less than the half second a
        // pace is measured over, hidden again: both hidden spans keep the pace shown first.
        Timing{"HiddenShownBrieflyAndHiddenAgain",
               0,
               0,
               0,
               20 * kMs,
               false,
               {{1, false}, {3, true}, {3.4, false}},
               5,
               {{0.6, 1, 20 * kMs}, {1.1, 3, 20 * kMs}, {3.1, 3.4, 20 * kMs}, {3.5, 5, 20 * kMs}}},
        // Long uptimes, across the ends of 32-bit counts of milliseconds (24.86 and 49.71
        // days; an update in progress as they pass) and of frames: the cap holds, the clock
        // runs on.
        Timing{"OneDay", 1 * kDay, 60, 10 * kMs, 0, false, {}, 2, {{0.5, 2, 16 * kMs}}},
        Timing{"AcrossTheEndOfInt", kWrapMs * kMs - kSecond, 60, 10 * kMs, 0, false, {}, 2, {{0.5, 2, 16 * kMs}}, 0, kWrapMs * kMs},
        Timing{"TwentyFiveDays", 25 * kDay, 60, 10 * kMs, 0, false, {}, 2, {{0.5, 2, 16 * kMs}}},
        Timing{"AcrossTheEndOfUnsignedInt", 2 * kWrapMs * kMs - kSecond, 60, 10 * kMs, 0, false, {}, 2,
               {{0.5, 2, 16 * kMs}}, 0, 2 * kWrapMs * kMs},
        Timing{"FiftyDays", 50 * kDay, 60, 10 * kMs, 0, false, {}, 2, {{0.5, 2, 16 * kMs}}},
        Timing{"HundredDays", 100 * kDay, 60, 10 * kMs, 0, false, {}, 2, {{0.5, 2, 16 * kMs}}},
        Timing{"FourHundredDays", 400 * kDay, 60, 10 * kMs, 0, false, {}, 2, {{0.5, 2, 16 * kMs}}},
        Timing{"PastINT_MAXFrames", 71 * kDay, 60, 10 * kMs, 0, false, {}, 2, {{0.5, 2, 16 * kMs}},
               int64_t{INT_MAX} - 2}),
    [](const ::testing::TestParamInfo<Timing>& info) { return info.param.name; });

// ---- vertical sync ----

struct SyncApp : ofSimpleApp {
  void setup() override {
    ofSetVerticalSync(true);
    ofSetVerticalSync(false);
    ofSetVerticalSync(true);
    Report("synced");
  }
  void update() override {
    if (ofGetFrameNum() == 20) Report("frame 20");
  }
};

TEST_F(LoopTest, VerticalSyncWithoutSwapControlReturnsAndTheLoopGoesOn) {
  AppProcess app(x.display(), Windowed<SyncApp>(500, 300));
  EXPECT_GE(app.waitFor("synced", kWait), 0);
  EXPECT_GE(app.waitFor("frame 20", kWait), 0);
  int status = 0;
  EXPECT_FALSE(app.waitExit(200, &status)) << "ended with status " << status;
}

// ---- full screen ----

struct ModeApp : ofSimpleApp {
  void update() override {
    std::string cmd;
    if (!cltest::PollCommand(&cmd)) return;
    if (cmd == "toggle") ofToggleFullscreen();
    if (cmd == "full") ofSetFullscreen(true);
    if (cmd == "windowed") ofSetFullscreen(false);
    Report("done %s %d", cmd.c_str(), ofGetWindowMode());
  }
};

TEST_F(LoopTest, FullScreenCoversTheScreenAndWindowedRestoresTheSize) {
  AppProcess app(x.display(), Windowed<ModeApp>(500, 300, 1));
  cltest::XClient xc(x.display());
  ASSERT_TRUE(xc.ok());
  const unsigned long w = xc.waitForOnlyTopLevel(kWait);
  ASSERT_NE(w, 0u);
  const int sw = WidthOfScreen(DefaultScreenOfDisplay(xc.display()));
  const int sh = HeightOfScreen(DefaultScreenOfDisplay(xc.display()));
  EXPECT_TRUE(xc.waitForSize(w, sw, sh, kWait));

  struct Step {
    const char* cmd;
    int mode;
    bool full;
  };
  const Step steps[] = {{"toggle", 0, false}, {"windowed", 0, false}, {"full", 1, true},
                        {"full", 1, true},    {"windowed", 0, false}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.cmd);
    ASSERT_TRUE(app.send(s.cmd));
    ASSERT_GE(app.waitFor(std::string("done ") + s.cmd + " " + std::to_string(s.mode), kWait), 0);
    EXPECT_TRUE(s.full ? xc.waitForSize(w, sw, sh, kWait) : xc.waitForSize(w, 500, 300, kWait));
  }
}

}  // namespace
