// The room file of colourlink-monitor --room: the screens a room should have, one a line,
// kept by hand.
//
//   # the lobby: comments and blank lines are skipped
//   link 239.255.76.67:20290      the group and port the room's server sends to (optional)
//   server          server        a name (it may hold spaces), then its role:
//   lobby left      client          server, client or backup
//   spare server    backup
#pragma once

#include <string>
#include <vector>

#include "screen_table.h"

namespace clmonitor {

struct RoomFile {
  std::string group;  // empty: the file names no link
  int port = 0;
  std::vector<RoomScreen> screens;
};

// Reads `text`; false with *why set ("line 3: ...") on the first line that is wrong.
bool ParseRoomFile(const std::string& text, RoomFile* out, std::string* why);

// Reads the file at `path`; false with *why set ("PATH: ..." or "PATH line 3: ...").
bool ReadRoomFile(const std::string& path, RoomFile* out, std::string* why);

}  // namespace clmonitor
