#include "ofAppRunner.h"

#include <GL/freeglut.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "ofMath.h"
#include "awake_platform.h"
#include "framePace.h"
#include "ofRunnerInternal.h"
#include "signal_platform.h"
#include "vsync_platform.h"
#include "window_platform.h"

namespace {

ofSimpleApp* OFSAptr = nullptr;

int windowMode = 0;
bool newScreenMode = true;
int nonFullScreenX = -1;
int nonFullScreenY = -1;
int requestedWidth = 0;
int requestedHeight = 0;
int width = 0;
int height = 0;

// 64-bit, as are the clock readings: a count of frames or milliseconds in an int runs out
// within weeks of uptime.
int64_t nFrameCount = 0;
int buttonInUse = 0;

bool bFrameRateSet = false;
int millisForFrame = 0;
int64_t prevMillis = 0;
int64_t diffMillis = 0;

// Clock readings in milliseconds; the estimate works on their difference, which single
// precision holds exactly where the readings themselves would lose their milliseconds.
int64_t timeNow = 0;
int64_t timeThen = 0;
int nFramesForFPS = 0;
float fps = 0.0f;
float ofFrameRate = 0.0f;

// The frame lock and the pace of a window not shown.
clrunner::FramePace framePace;

// GLUT keeps pointers into argv; both must outlive the process.
int glutArgc = 1;
char glutArg0[] = "colourlink";
char* glutArgv[] = {glutArg0, nullptr};

// ---- frame loop -------------------------------------------------------------------

int64_t Now() { return clrunner::elapsedMicrosSource(); }

void SleepFor(int64_t us) {
  if (us > 0) clrunner::sleepMicros(us);
}

// Each update step takes two idle calls. The first waits out the frame-rate cap and
// returns, so that GLUT's loop dispatches the input that arrived during the wait (or
// during a swap that blocked for vertical sync) before the second runs update. Without
// it, update would read the pointer as it was before the wait: a frame old.
bool waitedForFrame = false;

bool escapeQuits = true;
bool stopSignalsWatched = false;

// GLUT calls no display step for a window that is not visible (minimised, unmapped,
// covered), so no buffer swap paces the loop: framePace keeps the pace the display steps
// had. A window destroyed by another X client is never visible again and GLUT ignores its
// end; the program then ends, saying so, with a status of its own (EndWithoutWindow).

// The cap's frame in microseconds as the pace takes it: 0 when off, and for 0 ms frames.
int64_t capMicros() { return bFrameRateSet ? int64_t{millisForFrame} * 1000 : 0; }

void motion_cb(int x, int y);
void passive_motion_cb(int x, int y);

// ofWatchPointerDuringWait; a lock on a socket (ofLockFramesTo) wins.
bool pointerWatched = false;
bool framesLocked = false;

// The cap's wait, watching for pointer motion: each motion reaches the input path the
// moment it is taken off the queue, and the wait goes on to the end it had.
void waitWatchingPointer(int64_t us) {
  const int64_t end = Now() + us;
  clrunner::PointerMotion motion;
  for (int64_t left = us; left > 0; left = end - Now()) {
    if (!clrunner::waitPointerMicros(left, &motion)) return;
    if (motion.buttonHeld) {
      motion_cb(motion.x, motion.y);
    } else {
      passive_motion_cb(motion.x, motion.y);
    }
  }
}

void idle_cb() {
  if (stopSignalsWatched && clrunner::StopSignalled()) exit(0);
  if (!waitedForFrame) {
    if (nFrameCount != 0 && bFrameRateSet) {
      diffMillis = Now() / 1000 - prevMillis;
      // The rest of the frame. The clock does not go back; were a reading ever to, the
      // wait is still one frame at most, never the size of the step.
      const int64_t rest =
          diffMillis <= millisForFrame ? (millisForFrame - std::max<int64_t>(diffMillis, 0)) * 1000 : 0;
      if (pointerWatched && !framesLocked && capMicros() > 0) {
        waitWatchingPointer(rest);
      } else {
        framePace.WaitForCap(rest, capMicros());
      }
    }
    if (!framePace.ShownSinceUpdate()) {
      if (!clrunner::WindowExists(true)) clrunner::EndWithoutWindow();
      framePace.WaitUnshown(capMicros());
    }
    waitedForFrame = true;
    return;
  }
  waitedForFrame = false;
  if (!clrunner::WindowExists(false)) clrunner::EndWithoutWindow();
  const int64_t now = Now();
  prevMillis = now / 1000;
  framePace.NoteUpdate(now, capMicros());
  OFSAptr->update();
  glutPostRedisplay();
}

void changeWindowMode() {
  if (windowMode == 1) {
    nonFullScreenX = glutGet(GLUT_WINDOW_X);
    nonFullScreenY = glutGet(GLUT_WINDOW_Y);
    if (clrunner::BareWindow()) {
      glutPositionWindow(0, 0);
      glutReshapeWindow(ofGetScreenWidth(), ofGetScreenHeight());
    } else {
      glutFullScreen();
    }
  } else if (windowMode == 0) {
    glutReshapeWindow(requestedWidth, requestedHeight);
    if (nFrameCount > 0) glutPositionWindow(nonFullScreenX, nonFullScreenY);
  }
  newScreenMode = false;
}

void updateFrameRate(int64_t now) {
  timeNow = now / 1000;
  const float elapsed = static_cast<float>(timeNow - timeThen) / 1000.0f;
  if (elapsed > 0.05f || nFramesForFPS == 0) {
    // Only the first frame can get here with no time elapsed (clock still at 0).
    fps = elapsed > 0.0f ? nFramesForFPS / elapsed : 0.0f;
    timeThen = timeNow;
    nFramesForFPS = 0;
    ofFrameRate = ofFrameRate * 0.9f + fps * 0.1f;
  }
  nFramesForFPS++;
}

void display() {
  if (windowMode != 2 && newScreenMode) changeWindowMode();

  // The size once, afresh, for both the viewport and the projection.
  clrunner::WindowSize(&width, &height);
  if (height < 1) height = 1;
  glViewport(0, 0, width, height);

  if (ofbClearBg() || nFrameCount <= 2) {
    const float* bg = ofBgColorPtr();
    glClearColor(bg[0], bg[1], bg[2], bg[3]);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }

  clrunner::SetupScreen(width, height);
  OFSAptr->draw();
  glutSwapBuffers();
  // One reading after the swap serves the pace and the rate estimate.
  const int64_t now = Now();
  framePace.NoteDisplay(now, nFrameCount == 0);
  updateFrameRate(now);
  nFrameCount++;
  setFrameNum(nFrameCount);
}

// ---- input ------------------------------------------------------------------------
// Pointer events count only once a frame has been shown: before that the application
// has not seen a window to point into.

void mouse_cb(int button, int state, int x, int y) {
  if (nFrameCount <= 0) return;
  OFSAptr->mouseX = x;
  OFSAptr->mouseY = y;
  if (state == GLUT_DOWN) {
    OFSAptr->mousePressed(x, y, button);
  } else if (state == GLUT_UP) {
    OFSAptr->mouseReleased();
  }
  buttonInUse = button;
}

void motion_cb(int x, int y) {
  if (nFrameCount <= 0) return;
  OFSAptr->mouseX = x;
  OFSAptr->mouseY = y;
  OFSAptr->mouseDragged(x, y, buttonInUse);
}

void passive_motion_cb(int x, int y) {
  if (nFrameCount <= 0) return;
  OFSAptr->mouseX = x;
  OFSAptr->mouseY = y;
  OFSAptr->mouseMoved(x, y);
}

void keyboard_cb(unsigned char key, int, int) {
  OFSAptr->keyPressed(key);
  if (key == 27 && escapeQuits) exit(0);
}

void keyboard_up_cb(unsigned char key, int, int) { OFSAptr->keyReleased(key); }

// Special keys are offset by 256 so they never collide with character codes.
void special_key_cb(int key, int, int) { OFSAptr->keyPressed(key | 0x100); }

void special_key_up_cb(int key, int, int) { OFSAptr->keyReleased(key | 0x100); }

}  // namespace

// ---- public operations ----------------------------------------------------------------

void ofSetupOpenGL(int w, int h, int screenMode) {
  glutInit(&glutArgc, glutArgv);
  clrunner::StartClock();
  glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_ALPHA | GLUT_DEPTH);
  windowMode = screenMode;

  if (windowMode == 2) {
    char gameMode[64];
    snprintf(gameMode, sizeof gameMode, "%dx%d:%d@%d", w, h, 32, 60);
    glutGameModeString(gameMode);
    if (!glutGameModeGet(GLUT_GAME_MODE_POSSIBLE)) {
      printf("game mode error: selected format (%s) not available \n", gameMode);
    }
    glutEnterGameMode();
    clrunner::WatchWindow();
    return;
  }

  glutInitWindowSize(w, h);
  glutCreateWindow("");
  ofBackground(200, 200, 200);
  ofSetColor(0xFFFFFF);
  requestedWidth = glutGet(GLUT_WINDOW_WIDTH);
  requestedHeight = glutGet(GLUT_WINDOW_HEIGHT);
  clrunner::WatchWindow();
}

void ofRunApp(ofSimpleApp* app) {
  OFSAptr = app;
  OFSAptr->mouseX = 0;
  OFSAptr->mouseY = 0;
  atexit(ofExitCallback);
  bFrameRateSet = false;

  glutMouseFunc(mouse_cb);
  glutMotionFunc(motion_cb);
  glutPassiveMotionFunc(passive_motion_cb);
  glutIdleFunc(idle_cb);
  glutDisplayFunc(display);
  glutKeyboardFunc(keyboard_cb);
  glutKeyboardUpFunc(keyboard_up_cb);
  glutSpecialFunc(special_key_cb);
  glutSpecialUpFunc(special_key_up_cb);

  ofSeedRandom();
  OFSAptr->setup();
  glutMainLoop();
}

void ofExitCallback() {
  // Sound, movie and image facilities would be shut down here; none is ever started.
  if (OFSAptr == nullptr) return;
  ofSimpleApp* app = OFSAptr;
  OFSAptr = nullptr;
  app->exit();
  delete app;
}

void ofSetVerticalSync(bool sync) { clrunner::SetSwapInterval(sync ? 1 : 0); }

void ofSetFrameRate(int rate) {
  if (rate <= 0) {
    bFrameRateSet = false;
    return;
  }
  bFrameRateSet = true;
  millisForFrame = static_cast<int>((1.0f / rate) * 1000.0);
}

void ofLockFramesTo(intptr_t socket) {
  framePace.LockTo(socket);
  framesLocked = socket >= 0;
}

void ofWatchPointerDuringWait(bool watch) { pointerWatched = watch; }

clrunner::PointerWait clrunner::waitPointerMicros = clrunner::WaitForPointerMotion;

float ofGetFrameRate() { return ofFrameRate; }

void ofToggleFullscreen() {
  if (windowMode == 2) return;
  windowMode = windowMode == 0 ? 1 : 0;
  newScreenMode = true;
}

void ofSetFullscreen(bool full) {
  if (windowMode == 2) return;
  if (full && windowMode == 0) {
    windowMode = 1;
    newScreenMode = true;
  } else if (!full && windowMode == 1) {
    windowMode = 0;
    newScreenMode = true;
  }
}

int ofGetWindowMode() { return windowMode; }

int ofGetWidth() { return glutGet(GLUT_WINDOW_WIDTH); }
int ofGetHeight() { return glutGet(GLUT_WINDOW_HEIGHT); }
int ofGetWindowPositionX() { return glutGet(GLUT_WINDOW_X); }
int ofGetWindowPositionY() { return glutGet(GLUT_WINDOW_Y); }
int ofGetScreenWidth() { return glutGet(GLUT_SCREEN_WIDTH); }
int ofGetScreenHeight() { return glutGet(GLUT_SCREEN_HEIGHT); }

void ofSetWindowPosition(int x, int y) { glutPositionWindow(x, y); }

void ofSetWindowShape(int w, int h) {
  glutReshapeWindow(w, h);
  requestedWidth = w;
  requestedHeight = h;
}

void ofSetWindowTitle(std::string title) { clrunner::SetWindowTitleUtf8(clrunner::WindowTitle(title)); }

void ofHideCursor() { glutSetCursor(GLUT_CURSOR_NONE); }
void ofShowCursor() { glutSetCursor(GLUT_CURSOR_LEFT_ARROW); }

void ofSleepMillis(int ms) { SleepFor(int64_t{ms} * 1000); }

void ofSetEscapeQuits(bool quits) { escapeQuits = quits; }

void ofExitOnStopSignals() {
  clrunner::CatchStopSignals();
  stopSignalsWatched = true;
}

void ofSetWindowCloseQuits(bool quits) {
  if (!quits) clrunner::IgnoreCloseRequests();
}

void ofKeepDisplayAwake() {
  static bool registered = false;
  clrunner::HoldDisplayAwake();
  if (!registered) std::atexit(clrunner::GiveBackDisplay);
  registered = true;
}

void ofSetDisplayAsleep(bool asleep) { clrunner::SetDisplayAsleep(asleep); }

void clrunner::SetFrameCount(int64_t n) {
  nFrameCount = n;
  setFrameNum(n);
}
