// The frame runner: one window with its GL context, one application object, and the
// GLUT main loop that drives it (update step, display step, pointer and key input). The
// frame lock and the pace of a window not shown live in internal/framePace.h.
// One window and one application object per process; everything runs on the thread
// that calls ofRunApp.
#pragma once

#include <cstdint>
#include <string>

#include "ofGraphics.h"
#include "ofUtils.h"

// Application base class. Derive from it and override what you need; every callback
// does nothing here. The slot order of the virtual operations is part of the contract.
class ofSimpleApp {
 public:
  ofSimpleApp() : mouseX(0), mouseY(0) {}
  virtual ~ofSimpleApp() {}

  virtual void setup() {}   // once, from ofRunApp, before the first frame
  virtual void update() {}  // once per update step
  virtual void draw() {}    // once per display step, after the clear and ofSetupScreen
  virtual void exit() {}    // once, from the exit handler, just before the object is deleted

  virtual void keyPressed(int /*key*/) {}   // 0..255 character code, or 256 + GLUT special key
  virtual void keyReleased(int /*key*/) {}  // same codes; Escape has no meaning on release
  virtual void mouseMoved(int /*x*/, int /*y*/) {}
  virtual void mouseDragged(int /*x*/, int /*y*/, int /*button*/) {}  // button of the last press/release
  virtual void mousePressed(int /*x*/, int /*y*/, int /*button*/) {}  // 0 left, 1 middle, 2 right
  virtual void mouseReleased() {}  // the position is in mouseX/mouseY

  // Sound callbacks; nothing opens a sound stream, so nothing calls them.
  virtual void audioReceived(float* /*buffer*/, int /*bufferSize*/, int /*channels*/) {}
  virtual void audioRequested(float* /*buffer*/, int /*bufferSize*/, int /*channels*/) {}

  int mouseX;  // last pointer x in window pixels from the left edge, unclamped
  int mouseY;  // last pointer y in window pixels from the top edge, growing downward
};

// Creates the window and its GL context and starts the clock; must come first, once.
// screenMode: 0 windowed, 1 full screen (a w x h window made to cover the screen by the
// first display step), 2 game mode. In modes 0 and 1 the background becomes
// (200, 200, 200) and the drawing colour white. In game mode the mode string is
// "<w>x<h>:32@60"; when GLUT says it is not possible, prints
// "game mode error: selected format (<string>) not available \n" to standard output and
// enters game mode all the same.
void ofSetupOpenGL(int w, int h, int screenMode);

// Takes ownership of app (from new, not null), calls its setup and enters the GLUT main
// loop. Returns only if that loop returns. At process exit the exit handler calls
// app->exit() and deletes the object.
void ofRunApp(ofSimpleApp* app);

// Swap interval 1 (true) or 0 (false) through the window system's swap-control
// extension, when the window's screen offers one; otherwise does nothing, silently.
// Never ends the program, whatever the driver answers.
void ofSetVerticalSync(bool sync);

// rate > 0: at least (int)((1.0f / rate) * 1000.0) ms from one update to the next
// (60 gives 16, 30 gives 33). Whole milliseconds: 60 runs at up to 62.5 frames a second, and
// a rate above 1000 gives 0 ms, no wait at all. rate 0 (or below): no cap.
void ofSetFrameRate(int rate);

// Frames that follow records: with a cap set (ofSetFrameRate), the wait for the next frame
// also ends as soon as a datagram waits on `socket` (a socket handle of the platform; -1
// turns the lock off, as does a cap of 0), so that update takes it in and the display step
// shows it at once instead of up to a frame later. Within the cap's allowance all the same:
// no more frames in any second than the cap's own timer can make (63 at 60, whose frames
// are 16 ms), and none more than half a frame before it is due at the cap's pace (so none
// sooner than half a frame after the one before, and records faster than the cap still give
// frames a frame apart on average). While records come, a frame waits for the next one up
// to one and a half frames; when none comes, frames keep the cap's timer. Update, draw,
// their order and the frame count are as without it. A record that arrives while the
// allowance is spent waits for the frame the allowance gives next. A cap of 0 ms frames (a
// rate above 1000) waits for nothing, so the lock has nothing to cut short.
void ofLockFramesTo(intptr_t socket);

// true: pointer motion that arrives during the frame-rate cap's wait (ofSetFrameRate) reaches
// mouseMoved or mouseDragged the moment the window system has it, with mouseX and mouseY
// set, instead of after the wait; the wait then goes on to its end, so update, draw and
// their pace are as without it. Without a cap, with a lock (ofLockFramesTo), and for motion
// that comes during the buffer swap (vertical sync waits there), events are handed on
// after the wait as always. X11 only: on Windows the wait stays a sleep. false by default.
void ofWatchPointerDuringWait(bool watch);

// Smoothed frame rate: moves a tenth of the way toward each measured rate; a rate is
// measured over windows of more than 50 ms. 0 until the first window closes.
float ofGetFrameRate();

// Window modes. Changes take effect at the start of the next display step; in game mode
// they do nothing.
void ofToggleFullscreen();          // windowed -> full screen, otherwise -> windowed
void ofSetFullscreen(bool full);    // only windowed -> full, or full -> windowed
int ofGetWindowMode();              // 0 windowed, 1 full screen, 2 game mode

int ofGetWidth();            // drawing-area width (GLUT_WINDOW_WIDTH)
int ofGetHeight();           // drawing-area height (GLUT_WINDOW_HEIGHT)
int ofGetWindowPositionX();  // GLUT_WINDOW_X
int ofGetWindowPositionY();  // GLUT_WINDOW_Y
int ofGetScreenWidth();      // GLUT_SCREEN_WIDTH
int ofGetScreenHeight();     // GLUT_SCREEN_HEIGHT
void ofSetWindowPosition(int x, int y);
void ofSetWindowShape(int w, int h);  // also the size restored when leaving full screen
void ofSetWindowTitle(std::string title);
void ofHideCursor();
void ofShowCursor();
void ofSleepMillis(int ms);  // sleeps the calling thread; ms <= 0 returns at once

// For a screen nobody attends. Each may come at any time after ofSetupOpenGL.
// false: Escape still reaches keyPressed(27) but no longer ends the program (true by
// default).
void ofSetEscapeQuits(bool quits);
// From now on every signal whose default action ends the process without a fault
// (SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM and the like; Windows:
// SIGTERM, Ctrl-C, Ctrl-Break) ends the program with exit(0) at the start of the next update
// step, so that the exit handlers run (the application's exit and destructor,
// ofKeepDisplayAwake's giving back). Without it they take their default action.
void ofExitOnStopSignals();
// false: the window manager's close (Alt+F4, the close button) no longer ends the program;
// the first one says so on standard error. Only a signal (ofExitOnStopSignals) ends it then.
// Call it after ofSetupOpenGL. The default, true, ends the program with status 0 as GLUT does.
void ofSetWindowCloseQuits(bool quits);
// Holds off the screen saver and the display's power saving until the process ends
// through exit (any status): an exit handler gives them back. Says nothing, also where
// the display offers neither.
void ofKeepDisplayAwake();
// true: the display sleeps, as its power saving would make it (X11: DPMS off where the X
// server has it, else the screen saver's blanking through MIT-SCREEN-SAVER; Windows: the
// system's display-power call); false: it wakes and is held awake again. For a display
// held awake by ofKeepDisplayAwake; otherwise it does nothing. The loop runs on meanwhile.
void ofSetDisplayAsleep(bool asleep);
