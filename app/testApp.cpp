#include "testApp.h"

#include <cmath>

#include "diagnostics.h"
#include "ofGraphics.h"
#include "ofUtils.h"

namespace {

networkPacket colourAt(int mouseX, int mouseY, double t) {
  networkPacket colour{};
  // C++ division truncates toward zero, so the remainders keep the pointer's sign.
  colour.red = mouseX % 255;
  colour.green = mouseY % 255;
  // At t = 0 the sine is 0, so 0.5 * 127 + 127 = 190.5, which the cast cuts to 190.
  colour.blue = static_cast<int>((std::sin(t / 10.0) * 0.5 + 0.5) * 127.0 + 127.0);
  return colour;
}

}  // namespace

networkPacket serverColour(int mouseX, int mouseY, float seconds) { return colourAt(mouseX, mouseY, seconds); }

networkPacket serverColourAt(int mouseX, int mouseY, int64_t micros) {
  return colourAt(mouseX, mouseY, static_cast<double>(micros) / 1e6);
}

void testApp::setup() {
  ofSetVerticalSync(true);
  manager.setup();
  if (status) status->start(manager);
  if (frameRateCap > 0) ofSetFrameRate(frameRateCap);
  if (hidePointerOnClient && !manager.amServer) ofHideCursor();
  if (frameLock && manager.amServer) {
    cldiag::Say("--frame-lock is for clients; the server keeps the frame-rate cap's own timer");
  }
  if (sendOnInput) {
    if (manager.amServer) {
      ofWatchPointerDuringWait(true);
    } else {
      cldiag::Say("--send-on-input is for the server; a client sends nothing");
    }
  }
}

void testApp::sendOnInputRecord() {
  // A socket not open yet gets its attempt in the frame, once a frame. A backup sends
  // through a socket of its own, once a frame, and only while it sends.
  if (!sendOnInput || !manager.amServer || !manager.connected || manager.options.backup) return;
  const int64_t now = ofGetElapsedTimeMicros();
  if (inputRecordSent_ && now - lastInputRecord_ < kInputRecordGapMicros) return;
  inputRecordSent_ = true;
  lastInputRecord_ = now;
  const networkPacket colour = serverColourAt(mouseX, mouseY, now);
  manager.packet.red = colour.red;
  manager.packet.green = colour.green;
  manager.packet.blue = colour.blue;
  manager.broadcast(manager.packet);
}

void testApp::update() {
  // A backup standing by shows and keeps the colour it hears.
  if (manager.amServer && (!manager.options.backup || manager.options.backup->sending())) {
    const networkPacket colour = serverColourAt(mouseX, mouseY, ofGetElapsedTimeMicros());
    ofBackground(colour.red, colour.green, colour.blue);
    manager.packet.red = colour.red;
    manager.packet.green = colour.green;
    manager.packet.blue = colour.blue;
  }
  manager.update();
  const bool asleep = schedule.frame(ofGetElapsedTimeMicros());
  if (status) {
    status->displayAsleep = asleep;
    status->frame(manager);
  }
  service.frame(manager, ofGetFrameNum(), asleep);
  if (frameLock && !manager.amServer) ofLockFramesTo(manager.frameLockHandle());
}
