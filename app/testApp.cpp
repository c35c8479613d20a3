#include "testApp.h"

#include <cmath>

#include "ofGraphics.h"
#include "ofUtils.h"

networkPacket serverColour(int mouseX, int mouseY, float seconds) {
  networkPacket colour{};
  // C++ division truncates toward zero, so the remainders keep the pointer's sign.
  colour.red = mouseX % 255;
  colour.green = mouseY % 255;
  const double t = seconds;
  colour.blue = static_cast<int>((std::sin(t / 10.0) * 0.5 + 0.5) * 127.0 + 127.0);
  return colour;
}

void testApp::setup() {
  ofSetVerticalSync(true);
  manager.setup();
  if (frameRateCap > 0) ofSetFrameRate(frameRateCap);
  if (hidePointerOnClient && !manager.amServer) ofHideCursor();
}

void testApp::update() {
  if (manager.amServer) {
    const networkPacket colour = serverColour(mouseX, mouseY, ofGetElapsedTimef());
    ofBackground(colour.red, colour.green, colour.blue);
    manager.packet.red = colour.red;
    manager.packet.green = colour.green;
    manager.packet.blue = colour.blue;
  }
  manager.update();
}
