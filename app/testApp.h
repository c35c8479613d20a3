// The application object: owns the colour link manager and, on the server, turns the
// pointer position and the clock into the colour that is shown and sent each frame.
#pragma once

#include <cstdint>
#include <memory>

#include "displayHours.h"
#include "networkManager.h"
#include "networkPacket.h"
#include "ofAppRunner.h"
#include "serviceWatch.h"
#include "statusSender.h"

// The server's colour for a pointer position and a clock reading in seconds. red and green
// are remainders that keep the pointer's sign (-254..254); blue follows a sine of period
// 20*pi seconds from 127 up to 253, computed in double precision. 254 needs a sine of
// exactly 1, which a single-precision clock meets only at rare crests (the float nearest
// 5*pi gives 253). reserved is left 0.
networkPacket serverColour(int mouseX, int mouseY, float seconds);

// The same for a reading of the 64-bit clock in microseconds (ofGetElapsedTimeMicros),
// taken to seconds in double precision: blue follows the sine smoothly for any uptime, where
// ofGetElapsedTimef steps by a second from 99.4 days on. Equal to serverColour wherever a
// float holds the seconds exactly (0 and 10 s give 190 and 243); 254 only for a reading
// within a tenth of a microsecond of a crest, which hardly any frame meets.
networkPacket serverColourAt(int mouseX, int mouseY, int64_t micros);

class testApp : public ofSimpleApp {
 public:
  testApp() = default;
  ~testApp() override = default;

  // Turns vertical sync on, then reads the settings, prints the banner and makes the
  // first attempt to open the socket; then starts the status reports when asked for, sets
  // the frame-rate cap and, on a client that asked for it, hides the pointer.
  void setup() override;
  // Server: colour step, then send (a backup: only while it sends). Client: drain the
  // socket and apply the last record.
  // Then a status report when one is due.
  void update() override;
  void draw() override {}
  // A clean end (Escape, the window's close, a stop signal): the last status report.
  void exit() override {
    if (status) status->stop(manager);
  }
  void keyPressed(int) override {}
  void keyReleased(int) override {}
  void mouseMoved(int, int) override { sendOnInputRecord(); }
  void mouseDragged(int, int, int) override { sendOnInputRecord(); }
  void mousePressed(int, int, int) override {}
  void mouseReleased() override {}

  networkManager manager;
  // Set before ofRunApp; the defaults change nothing. The cap is set in setup because
  // ofRunApp turns it off.
  int frameRateCap = 0;              // ofSetFrameRate; 0: no cap
  bool hidePointerOnClient = false;  // a full-screen client shows nothing but its colour
  // --status: starts after the link's setup and runs after each frame's link step.
  std::unique_ptr<clstatus::statusSender> status;
  // A client's frames follow its records (ofLockFramesTo on its socket, once it is open);
  // needs frameRateCap. The server keeps the cap's own timer and says so on standard error.
  bool frameLock = false;
  // --send-on-input: on the server, each pointer motion sends a record at once, the colour
  // of the new position at that moment, besides the frame's own; the runner hands motion on
  // during the cap's wait (ofWatchPointerDuringWait), so it needs frameRateCap. The window
  // still takes its colour once a frame, in update. No more than one record a motion, and
  // kInputRecordGapMicros at least between two of them: at most 1,000 a second.
  bool sendOnInput = false;
  static constexpr int64_t kInputRecordGapMicros = 1000;
  // A service manager's watchdog (systemd's NOTIFY_SOCKET); does nothing without one.
  clapp::serviceWatch service;
  // --display-hours: the display sleeps outside them.
  displaySchedule schedule;

 private:
  void sendOnInputRecord();
  bool inputRecordSent_ = false;
  int64_t lastInputRecord_ = 0;  // clock of the last record sent on input, microseconds
};
