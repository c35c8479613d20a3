#include "commandLine.h"

#include <cerrno>
#include <cstdlib>

#ifndef COLOURLINK_VERSION
#define COLOURLINK_VERSION "unknown"
#endif

namespace {

// Far beyond any screen, yet safe to hand to X as a position.
constexpr long kMaxCoordinate = 100000;
constexpr long kMaxFrameRate = 1000;

bool parseWhole(const std::string& text, long low, long high, int* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || value < low || value > high) return false;
  *out = static_cast<int>(value);
  return true;
}

bool parsePosition(const std::string& text, int* x, int* y) {
  const size_t comma = text.find(',');
  if (comma == std::string::npos) return false;
  return parseWhole(text.substr(0, comma), -kMaxCoordinate, kMaxCoordinate, x) &&
         parseWhole(text.substr(comma + 1), -kMaxCoordinate, kMaxCoordinate, y);
}

commandLineResult failure(const std::string& message) {
  commandLineResult result;
  result.action = commandLineAction::fail;
  result.error = message;
  return result;
}

}  // namespace

commandLineResult parseCommandLine(int argc, const char* const* argv) {
  commandLineResult result;
  bool help = false;
  bool version = false;
  launchOptions& options = result.options;

  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      help = true;
      continue;
    }
    if (arg == "--version") {
      version = true;
      continue;
    }
    if (arg == "--fullscreen") {
      options.fullscreen = true;
      continue;
    }
    if (arg == "--quiet") {
      options.quiet = true;
      continue;
    }
    if (arg.compare(0, 2, "--") != 0) {
      return failure("unexpected argument '" + arg + "' (see --help)");
    }

    std::string name = arg;
    std::string value;
    bool hasValue = false;
    const size_t equals = arg.find('=');
    if (equals != std::string::npos) {
      name = arg.substr(0, equals);
      value = arg.substr(equals + 1);
      hasValue = true;
    }
    if (name != "--data" && name != "--position" && name != "--title" && name != "--fps") {
      return failure("unknown option '" + arg + "' (see --help)");
    }
    if (!hasValue) {
      if (i + 1 >= argc) return failure("option " + name + " needs a value (see --help)");
      value = argv[++i];
    }

    if (name == "--data") {
      if (value.empty()) return failure("option --data needs a folder");
      options.dataDir = value;
    } else if (name == "--position") {
      if (!parsePosition(value, &options.positionX, &options.positionY)) {
        return failure("bad --position '" + value + "': give X,Y in pixels, e.g. 0,0 or 1920,0");
      }
      options.positionSet = true;
    } else if (name == "--title") {
      options.title = value;
    } else if (!parseWhole(value, 0, kMaxFrameRate, &options.frameRate)) {
      return failure("bad --fps '" + value + "': give frames a second from 1 to 1000, or 0 for no cap");
    }
  }

  if (help) {
    result.action = commandLineAction::help;
  } else if (version) {
    result.action = commandLineAction::version;
  }
  return result;
}

std::string commandLineHelp() {
  return "Usage: colourlink [OPTION]...\n"
         "Keeps the background colour of windows on several machines of one local\n"
         "network in step. The server takes its colour from the pointer and the clock\n"
         "and sends it to a multicast group; every client shows the last colour it got.\n"
         "The role comes from configuration/networkId.xml, the group and port from\n"
         "configuration/networkSettings.xml, both in the data folder.\n"
         "\n"
         "Options:\n"
         "  --data DIR      read the configuration from DIR instead of data/ in the\n"
         "                  working directory\n"
         "  --fullscreen    cover the whole screen; a client also hides the pointer\n"
         "  --position X,Y  place the window at X,Y on the screen (pixels); with\n"
         "                  --fullscreen this chooses the monitor to cover\n"
         "  --title TEXT    window title (default: none)\n"
         "  --fps N         at most N frames a second, and so at most N records a\n"
         "                  second from the server (default 0: no cap)\n"
         "  --quiet         no \"got a packet\" line for each frame with new colours\n"
         "  -h, --help      show this help and exit\n"
         "  --version       show the version and exit\n"
         "\n"
         "Escape or closing the window ends the program. A bad option ends it with\n"
         "status 2 before any window opens.\n";
}

std::string commandLineVersion() { return std::string("colourlink ") + COLOURLINK_VERSION + "\n"; }
