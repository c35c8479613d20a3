// Background colour, drawing colour, the per-frame clear flag and the pixel projection,
// checked against OpenGL's own state in a window on a private X server. Each case runs
// in a child process (the window system can be set up once per process) and its
// expectations fail there; the parent checks that the child came through clean.
#include "ofGraphics.h"

#include <gtest/gtest.h>

#include <GL/freeglut.h>
#include <GL/glu.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "app_process.h"
#include "ofAppRunner.h"
#include "ofRunnerInternal.h"
#include "process.h"
#include "xvfb.h"

namespace {

// Passed to waitExit in RunChecks as the limit on waiting for a child, so a child that hangs fails
// its case instead of blocking the whole run.
constexpr int kWait = 20000;

unsigned Bits(float f) {
  unsigned b;
  memcpy(&b, &f, 4);
  return b;
}

// Inverse of Bits, for expected values that are given as an exact pattern.
float FromBits(unsigned b) {
  float f;
  memcpy(&f, &b, 4);
  return f;
}

// The bits of 1.0f: a full channel or an opaque alpha.
const unsigned kOne = 0x3F800000;

// Runs checks in a child on a fresh X server; stdoutPath, when given, gets its output.
void RunChecks(const std::function<void()>& checks, const std::string& stdoutPath = "") {
  // Declared before the child, so it is destroyed after it and the display outlives the program
  // drawing on it.
  cltest::XvfbServer x;
  ASSERT_TRUE(x.ok());
  cltest::AppProcess child(
      x.display(),
      [&] {
        // A fatal assertion inside checks only returns from the lambda; the lines below still run
        // and report it through the exit status.
        checks();
        // _exit does not flush stdio, so without this, text still buffered would never reach
        // stdoutPath.
        fflush(nullptr);
        // The child's test results live in its own memory and the parent cannot see them, so they
        // are reduced to a status of 0 or 1. _exit also skips the atexit handlers and static
        // destructors.
        _exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      stdoutPath);
  int status = 0;
  ASSERT_TRUE(child.waitExit(kWait, &status));
  // The signal number in the message means something only when this fails, which is also the only
  // time it is printed.
  EXPECT_TRUE(WIFEXITED(status)) << "child ended on signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "checks failed in the child (see above)";
}

void ExpectBackgroundBits(unsigned r, unsigned g, unsigned b, unsigned a) {
  // Four floats in the order red, green, blue, alpha.
  const float* bg = ofBgColorPtr();
  EXPECT_EQ(Bits(bg[0]), r) << bg[0];
  EXPECT_EQ(Bits(bg[1]), g) << bg[1];
  EXPECT_EQ(Bits(bg[2]), b) << bg[2];
  EXPECT_EQ(Bits(bg[3]), a) << bg[3];
}

void ExpectCurrentColour(float r, float g, float b, float a) {
  // The colour is read back from OpenGL and compared bit for bit, so a negative channel clamped to
  // -0.0 would not pass for 0.
  float c[4];
  glGetFloatv(GL_CURRENT_COLOR, c);
  EXPECT_EQ(Bits(c[0]), Bits(r)) << c[0] << " want " << r;
  EXPECT_EQ(Bits(c[1]), Bits(g)) << c[1] << " want " << g;
  EXPECT_EQ(Bits(c[2]), Bits(b)) << c[2] << " want " << b;
  EXPECT_EQ(Bits(c[3]), Bits(a)) << c[3] << " want " << a;
}

void ReadBack(unsigned char px[4]) {
  // Nothing swaps the buffers in these checks, so a clear shows up in the back buffer. One pixel
  // can stand for the window because a clear fills all of it. Callers compare only the first three
  // bytes and ignore alpha.
  glReadBuffer(GL_BACK);
  glReadPixels(10, 10, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
}

// ---- set-up state ----

class SetupModeTest : public ::testing::TestWithParam<int> {};

TEST_P(SetupModeTest, BackgroundStartsBlackAndBecomes200GreyWithWhiteDrawing) {
  const int mode = GetParam();
  RunChecks([mode] {
    // Before set-up even alpha is zero; set-up raises it to one together with the grey.
    ExpectBackgroundBits(0, 0, 0, 0);
    EXPECT_TRUE(ofbClearBg());
    ofSetupOpenGL(500, 300, mode);
    EXPECT_EQ(ofGetWindowMode(), mode);
    // 0x3F48C8C9 is 200 / 255, about 0.7843, as a float.
    ExpectBackgroundBits(0x3F48C8C9, 0x3F48C8C9, 0x3F48C8C9, kOne);
    ExpectCurrentColour(1, 1, 1, 1);
    // Only stored: the clear happens in the display step.
    EXPECT_TRUE(ofbClearBg());
  });
}

INSTANTIATE_TEST_SUITE_P(Modes, SetupModeTest, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return info.param == 0 ? "Windowed" : "FullScreen";
                         });

TEST(GameMode, PrintsTheUnavailableFormatAndLeavesTheBackgroundBlack) {
  // Made in the parent, so the file is still there to read once the child has ended.
  cltest::TempDir dir;
  const std::string out = dir.path() + "/stdout";
  RunChecks(
      [] {
        ofSetupOpenGL(500, 300, 2);
        EXPECT_EQ(ofGetWindowMode(), 2);
        ExpectBackgroundBits(0, 0, 0, 0);
        // None of the full-screen calls may move the mode away from 2.
        ofToggleFullscreen();
        ofSetFullscreen(true);
        ofSetFullscreen(false);
        EXPECT_EQ(ofGetWindowMode(), 2);
        // Has no expectation of its own: it must return without ending the child, and without
        // printing, since the output is compared whole.
        ofSetVerticalSync(true);
      },
      out);
  // Xvfb offers no 32-bit 60 Hz mode of that size.
  EXPECT_EQ(cltest::ReadFile(out),
            "game mode error: selected format (500x300:32@60) not available \n");
}

TEST(ExitHandler, WithoutAnApplicationObjectDoesNothing) {
  RunChecks([] {
    // Called before set-up, after it and twice in a row, so the handler may rely neither on a
    // window nor on being run once.
    ofExitCallback();
    ofSetupOpenGL(500, 300, 0);
    ofExitCallback();
    ofExitCallback();
    // At process exit, as ofRunApp would register it.
    atexit(ofExitCallback);
    fflush(nullptr);
    // exit rather than _exit, so that the registered handler runs. It never returns to RunChecks,
    // so the status is worked out here; a crash in the handler reaches the parent as a signal.
    exit(::testing::Test::HasFailure() ? 1 : 0);
  });
}

// ---- ofBackground ----

struct BackgroundCase {
  int r, g, b;
  unsigned bits[3];
  unsigned char cleared[3];  // what a clear with it leaves in the buffer
};

// The stored bits follow from channel / 255: -10 gives the pattern of 10 with the sign bit set
// (0xBD20A0A1 against 0x3D20A0A1), and 300 gives about 1.176. Clearing then limits these to 0 and
// 255.
const BackgroundCase kBackgrounds[] = {
    {200, 200, 200, {0x3F48C8C9, 0x3F48C8C9, 0x3F48C8C9}, {200, 200, 200}},
    {255, 0, 128, {kOne, 0, 0x3F008081}, {255, 0, 128}},
    {0, 0, 0, {0, 0, 0}, {0, 0, 0}},
    {10, 20, 30, {0x3D20A0A1, 0x3DA0A0A1, 0x3DF0F0F1}, {10, 20, 30}},
    // Not clamped when stored; OpenGL clamps when it clears.
    {-10, 300, 0, {0xBD20A0A1, 0x3F969697, 0}, {0, 255, 0}},
};

TEST(Background, StoresEachChannelOver255AsFloatWithAlphaOne) {
  RunChecks([] {
    ofSetupOpenGL(500, 300, 0);
    for (const BackgroundCase& c : kBackgrounds) {
      SCOPED_TRACE(std::to_string(c.r) + " " + std::to_string(c.g) + " " + std::to_string(c.b));
      ofBackground(c.r, c.g, c.b);
      ExpectBackgroundBits(c.bits[0], c.bits[1], c.bits[2], kOne);
    }
  });
}

TEST(Background, WithAutoClearOnTouchesNoOpenGLState) {
  RunChecks([] {
    ofSetupOpenGL(500, 300, 0);
    // Quarters are exact in binary, so the values can be compared with == below, and none of them
    // matches the 10, 20, 30 that follows.
    glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    unsigned char before[4];
    ReadBack(before);
    ofBackground(10, 20, 30);
    float clear[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_EQ(clear[0], 0.25f);
    EXPECT_EQ(clear[1], 0.5f);
    EXPECT_EQ(clear[2], 0.75f);
    unsigned char after[4];
    ReadBack(after);
    EXPECT_EQ(memcmp(before, after, 3), 0);
  });
}

TEST(Background, WithAutoClearOffClearsColourAndDepthAtOnce) {
  RunChecks([] {
    ofSetupOpenGL(500, 300, 0);
    ofSetBackgroundAuto(false);
    EXPECT_FALSE(ofbClearBg());
    for (const BackgroundCase& c : kBackgrounds) {
      SCOPED_TRACE(std::to_string(c.r) + " " + std::to_string(c.g) + " " + std::to_string(c.b));
      // Leave a different colour and a near depth behind.
      glClearColor(0.5f, 0.25f, 0.75f, 1.0f);
      // glClearDepth only sets the value that the next glClear writes.
      glClearDepth(0.25);
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
      // Must come before ofBackground: its clear writes whatever clear depth is current, so
      // leaving 0.25 here would make the depth check fail even when the depth buffer is cleared.
      glClearDepth(1.0);

      ofBackground(c.r, c.g, c.b);
      unsigned char px[4];
      ReadBack(px);
      EXPECT_EQ(px[0], c.cleared[0]);
      EXPECT_EQ(px[1], c.cleared[1]);
      EXPECT_EQ(px[2], c.cleared[2]);
      float depth = 0;
      // Reading 1 instead of the 0.25 left above shows that the clear covered depth as well as
      // colour.
      glReadPixels(10, 10, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
      EXPECT_FLOAT_EQ(depth, 1.0f);
    }
    ofSetBackgroundAuto(true);
    EXPECT_TRUE(ofbClearBg());
  });
}

// ---- ofSetColor ----

struct ColourCase {
  const char* name;
  std::function<void()> set;
  float rgba[4];
};

TEST(SetColor, ConvertsAndClampsEachChannel) {
  const float k128 = FromBits(0x3F008081);
  // The one-argument form takes 0xRRGGBB: 0x123456 splits into 18, 52 and 86, and the top byte of
  // 0x7F123456 is ignored, leaving alpha at 1. In the other forms values outside 0 to 255 are
  // clamped, so 300 becomes 1 and an alpha of -1 becomes 0.
  const ColourCase cases[] = {
      {"300,-5,128", [] { ofSetColor(300, -5, 128); }, {1, 0, k128, 1}},
      {"0,0,0", [] { ofSetColor(0, 0, 0); }, {0, 0, 0, 1}},
      {"255,255,254", [] { ofSetColor(255, 255, 254); }, {1, 1, 254 / 255.0f, 1}},
      {"0x123456", [] { ofSetColor(0x123456); }, {18 / 255.0f, 52 / 255.0f, 86 / 255.0f, 1}},
      {"0x7F123456", [] { ofSetColor(0x7F123456); }, {18 / 255.0f, 52 / 255.0f, 86 / 255.0f, 1}},
      {"0xFFFFFF", [] { ofSetColor(0xFFFFFF); }, {1, 1, 1, 1}},
      {"10,20,30,40", [] { ofSetColor(10, 20, 30, 40); },
       {FromBits(0x3D20A0A1), FromBits(0x3DA0A0A1), FromBits(0x3DF0F0F1), FromBits(0x3E20A0A1)}},
      {"1,2,3,-1", [] { ofSetColor(1, 2, 3, -1); }, {1 / 255.0f, 2 / 255.0f, 3 / 255.0f, 0}},
      {"0,0,0,999", [] { ofSetColor(0, 0, 0, 999); }, {0, 0, 0, 1}},
  };
  RunChecks([&] {
    ofSetupOpenGL(500, 300, 0);
    for (const ColourCase& c : cases) {
      SCOPED_TRACE(c.name);
      // No case expects exactly 0.5, so a call that left the colour alone would be noticed.
      glColor4f(0.5f, 0.5f, 0.5f, 0.5f);
      c.set();
      ExpectCurrentColour(c.rgba[0], c.rgba[1], c.rgba[2], c.rgba[3]);
    }
  });
}

// ---- ofSetupScreen ----

struct ScreenCase {
  int w, h;
};

void PrintTo(const ScreenCase& c, std::ostream* os) { *os << c.w << "x" << c.h; }

class SetupScreenTest : public ::testing::TestWithParam<ScreenCase> {};

// Column-major 4x4 product a * b.
void Multiply(const double a[16], const double b[16], double out[16]) {
  // Element (row r, column c) sits at index c * 4 + r, the layout OpenGL returns. The product
  // applies b to a point first, then a.
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) {
      double s = 0;
      for (int k = 0; k < 4; ++k) s += a[k * 4 + r] * b[c * 4 + k];
      out[c * 4 + r] = s;
    }
}

TEST_P(SetupScreenTest, MapsTheZeroPlaneOntoWindowPixelsFromTheTopLeft) {
  const ScreenCase sc = GetParam();
  RunChecks([sc] {
    ofSetupOpenGL(sc.w, sc.h, 0);
    // The expected matrices are built from the requested size, so they hold only if the window
    // really got it.
    ASSERT_EQ(glutGet(GLUT_WINDOW_WIDTH), sc.w);
    ASSERT_EQ(glutGet(GLUT_WINDOW_HEIGHT), sc.h);
    ofSetupScreen();

    // Expected: a 60 degree perspective looking straight down -z from the eye at
    // (w/2, h/2, dist) where dist makes the height fit; then y flipped.
    const double dist = (sc.h / 2.0) / std::tan(M_PI / 6);
    // For 500x300, dist is 150 / tan(30) = 259.8, so near is 25.98 and far 2598.
    const double n = dist / 10, f = dist * 10, aspect = double(sc.w) / sc.h;
    const double cot = 1 / std::tan(M_PI / 6);
    const double persp[16] = {cot / aspect, 0, 0, 0, 0, cot, 0, 0, 0, 0, (f + n) / (n - f), -1,
                              0, 0, 2 * f * n / (n - f), 0};
    // The eye's translation is expected inside the projection matrix, which leaves only the flip
    // in the modelview.
    const double look[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -sc.w / 2.0, -sc.h / 2.0, -dist, 1};
    double want[16];
    Multiply(persp, look, want);

    float proj[16], model[16];
    glGetFloatv(GL_PROJECTION_MATRIX, proj);
    glGetFloatv(GL_MODELVIEW_MATRIX, model);
    for (int i = 0; i < 16; ++i) {
      // The tolerance grows with the term, since OpenGL hands back floats: a term near 260 may be
      // off by about 0.0026, one near 0 by 0.00001.
      EXPECT_NEAR(proj[i], want[i], 1e-5 * (1 + std::fabs(want[i]))) << "projection[" << i << "]";
    }
    // Maps y to h - y, so with a height of 300, y = 20 becomes 280. These are small whole numbers
    // that floats hold exactly, hence the exact comparison.
    const float wantModel[16] = {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, float(sc.h), 0, 1};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(model[i], wantModel[i]) << "modelview[" << i << "]";
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    // Later transforms must land on the modelview, not change the projection.
    EXPECT_EQ(mode, GL_MODELVIEW);

    // Pixel (x, y) from the top-left is GL window (x, h - y) from the bottom-left.
    double pd[16], md[16];
    for (int i = 0; i < 16; ++i) {
      pd[i] = proj[i];
      md[i] = model[i];
    }
    const GLint viewport[4] = {0, 0, sc.w, sc.h};
    struct Point {
      double x, y, wantX, wantY;
    };
    // In the 1x1 window the last point lies outside, at (10, -19). That still works because
    // gluProject does not clip.
    const Point points[] = {{0, 0, 0, double(sc.h)},
                            {double(sc.w), double(sc.h), double(sc.w), 0},
                            {sc.w / 2.0, sc.h / 2.0, sc.w / 2.0, sc.h / 2.0},
                            {10, 20, 10, sc.h - 20.0}};
    for (const Point& p : points) {
      double wx, wy, wz;
      ASSERT_TRUE(gluProject(p.x, p.y, 0, md, pd, viewport, &wx, &wy, &wz));
      EXPECT_NEAR(wx, p.wantX, 1e-3) << p.x << "," << p.y;
      EXPECT_NEAR(wy, p.wantY, 1e-3) << p.x << "," << p.y;
      // The zero plane has to lie strictly between near and far or it would be clipped. With near
      // at dist / 10 and far at 10 * dist, its depth is about 0.909 at every size.
      EXPECT_GT(wz, 0.0);
      EXPECT_LT(wz, 1.0);
    }
  });
}

// Wide, tall and one-pixel windows: the aspect ratio is tested above, below and at 1.
INSTANTIATE_TEST_SUITE_P(Sizes, SetupScreenTest,
                         ::testing::Values(ScreenCase{500, 300}, ScreenCase{640, 480},
                                           ScreenCase{300, 500}, ScreenCase{1, 1}),
                         [](const ::testing::TestParamInfo<ScreenCase>& info) {
                           return std::to_string(info.param.w) + "x" + std::to_string(info.param.h);
                         });

// Repeats one size with literal numbers, so an error in the formulas of the parameterised test
// cannot hide here too.
TEST(SetupScreen, For500By300PutsTheEyeAtTheDistanceThatFitsTheHeight) {
  RunChecks([] {
    ofSetupOpenGL(500, 300, 0);
    ofSetupScreen();
    float proj[16];
    glGetFloatv(GL_PROJECTION_MATRIX, proj);
    // With the look-at a pure translation, the projection's terms give back the frustum:
    // x scale cot(30)/aspect, and the depth terms of near 25.98076 and far 2598.076.
    const double n = 25.98076, f = 2598.076, d = 259.8076;
    EXPECT_NEAR(proj[0], 1.7320508 / 1.6666666, 1e-5);
    EXPECT_NEAR(proj[5], 1.7320508, 1e-5);
    EXPECT_NEAR(proj[10], (f + n) / (n - f), 1e-5);
    // Depth offset after the translation: 265.06 - 52.49, about 212.57.
    EXPECT_NEAR(proj[14], -d * (f + n) / (n - f) + 2 * f * n / (n - f), 1e-2);
    // This and the next term both come to about -259.8, minus the eye distance, because the
    // window's half width and half height each just fill the view.
    EXPECT_NEAR(proj[12], -250 * 1.7320508 / 1.6666666, 1e-3);
    EXPECT_NEAR(proj[13], -150 * 1.7320508, 1e-3);
  });
}

}  // namespace
