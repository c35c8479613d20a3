// The colour link manager: the instance's role, multicast group and port, and the current
// colour record.
#pragma once

#include <cstdint>
#include <string>

#include "networkPacket.h"

class networkManager {
 public:
  bool amServer = false;      // true for the server; set by loadIdSettings
  networkPacket packet = {};  // the current colour record
  std::string ip;             // multicast group, dotted-decimal; set by loadIdSettings
  uint16_t portNum = 0;       // group's UDP port; set by loadIdSettings

  // Reads the role from "configuration/networkId.xml" ("params:amServer", default 0; any
  // non-zero integer is the server) and the group and port from
  // "configuration/networkSettings.xml" ("params:network:ip", default "0.0.0.0";
  // "params:network:port", default 0, kept modulo 65536), both under the data directory and
  // through one settings object, so a missing network file falls back to the role file's
  // tree. Missing or malformed files are not reported: their values take the defaults.
  // Prints the settings banner, eight lines, on standard output and flushes it.
  void loadIdSettings();
};
