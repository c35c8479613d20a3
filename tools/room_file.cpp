/*
 * Turns the hand-kept text into a RoomFile, line by line, and stops at the first wrong line.
 * ReadRoomFile() loads the whole file and hands it to ParseRoomFile(), which does all the checking
 * and words the errors.
 */
#include "room_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "linkText.h"

namespace clmonitor {

namespace {

constexpr std::size_t kMaxScreens = 1000;
constexpr std::size_t kMaxLineBytes = 1000;

// Dropping \r as well lets files with CRLF line ends parse; a text of blanks alone gives "".
std::string Trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

}  // namespace

bool ParseRoomFile(const std::string& text, RoomFile* out, std::string* why) {
  // Filled apart from *out, which is replaced only after the last line has passed, so a failed
  // parse leaves the caller's value as it was.
  RoomFile room;
  std::set<std::string> names;
  std::istringstream in(text);
  std::string raw;
  for (int number = 1; std::getline(in, raw); ++number) {
    const std::string where = "line " + std::to_string(number) + ": ";
    if (raw.size() > kMaxLineBytes) {
      *why = where + "longer than " + std::to_string(kMaxLineBytes) + " bytes";
      return false;
    }
    const std::string line = Trimmed(raw);
    if (line.empty() || line[0] == '#') continue;
    // Splitting at the last blank lets names hold spaces: "lobby left   client" gives the role
    // "client" and, once trimmed, the name "lobby left". The line is trimmed already, so neither
    // part can be empty.
    const std::size_t gap = line.find_last_of(" \t");
    if (gap == std::string::npos) {
      *why = where + "'" + line + "' needs a name and a role (server, client or backup)";
      return false;
    }
    const std::string name = Trimmed(line.substr(0, gap));
    const std::string last = line.substr(gap + 1);
    // The colon decides: "link client" is still a screen named link. A later link line replaces an
    // earlier one.
    if (name == "link" && last.find(':') != std::string::npos) {
      const std::size_t colon = last.rfind(':');
      long port = 0;
      if (!cllink::IsMulticastGroup(last.substr(0, colon)) ||
          !cllink::ParseWhole(last.substr(colon + 1), 1, 65535, &port)) {
        *why = where + "'" + last + "' is no GROUP:PORT, e.g. 239.255.76.67:20290";
        return false;
      }
      room.group = last.substr(0, colon);
      room.port = static_cast<int>(port);
      continue;
    }
    if (last != "server" && last != "client" && last != "backup") {
      *why = where + "'" + last + "' is no role; give server, client or backup after the name";
      return false;
    }
    if (!names.insert(name).second) {
      *why = where + "'" + name + "' is named twice; each screen needs a name of its own";
      return false;
    }
    // Tested before adding, so the 1000th screen gets in and the 1001st fails.
    if (room.screens.size() == kMaxScreens) {
      *why = where + "more than " + std::to_string(kMaxScreens) + " screens";
      return false;
    }
    room.screens.push_back({name, last});
  }
  *out = std::move(room);
  return true;
}

bool ReadRoomFile(const std::string& path, RoomFile* out, std::string* why) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    *why = path + ": cannot read it (" + std::strerror(errno) + ")";
    return false;
  }
  std::ostringstream text;
  text << file.rdbuf();
  if (!ParseRoomFile(text.str(), out, why)) {
    *why = path + " " + *why;
    return false;
  }
  return true;
}

}  // namespace clmonitor
