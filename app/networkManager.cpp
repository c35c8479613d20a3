#include "networkManager.h"

#include <cstdio>

#include "ofxXmlSettings.h"

void networkManager::loadIdSettings() {
  ofxXmlSettings settings;
  settings.loadFile("configuration/networkId.xml");
  amServer = settings.getValue("params:amServer", 0, 0) != 0;

  settings.loadFile("configuration/networkSettings.xml");
  ip = settings.getValue("params:network:ip", std::string("0.0.0.0"), 0);
  // Out-of-range ports wrap: 70000 becomes 4464, -1 becomes 65535.
  portNum = static_cast<uint16_t>(settings.getValue("params:network:port", 0, 0));

  std::printf("--------------------------------------------------\n");
  std::printf("loaded multicast network settings:\n");
  std::printf("multicast IP address:\n");
  std::printf("%s\n", ip.c_str());
  std::printf("portNum:\n");
  std::printf("%u\n", static_cast<unsigned>(portNum));
  std::printf(amServer ? "I am the SERVER\n" : "I am the CLIENT\n");
  std::printf("--------------------------------------------------\n");
  // The status lines that follow may come much later; a piped console should see the
  // banner now.
  std::fflush(stdout);
}
