/*
 * Turns the arguments into launchOptions and one action: run, help, version or fail.
 * parseCommandLine calls readArguments, which offers each argument to takeFlag first and, if it is
 * no flag, finds its value and passes both to takeValue. The text of the first fault comes back
 * through one string, the result's error. Rules that join two options are checked after the whole
 * walk, so the order in which those options are typed does not matter.
 */
#include "commandLine.h"

#include <climits>

#include "linkText.h"
#include "socket_platform.h"

#ifndef COLOURLINK_VERSION
#define COLOURLINK_VERSION "unknown"
#endif

namespace {

// X keeps a window's position in 16 signed bits: anything beyond would wrap (65636 lands at
// 100), so it is refused instead.
constexpr long kMinCoordinate = -32768;
constexpr long kMaxCoordinate = 32767;
// The cap is kept in whole milliseconds, 1000/N as the help says: 1000 gives 1 ms, while 1001
// would round down to 0.
constexpr long kMaxFrameRate = 1000;

// The frame's wait watches the X connection for pointer motion; Windows' wait is a sleep.
#ifdef _WIN32
constexpr bool kPointerWatchedDuringWait = false;
#else
constexpr bool kPointerWatchedDuringWait = true;
#endif

// Writes *out only on success, so a refused value leaves the caller's number as it was. The cast
// loses nothing as long as callers pass bounds that fit an int, as those here do (the largest is
// 60000).
bool parseWhole(const std::string& text, long low, long high, int* out) {
  long value = 0;
  if (!cllink::ParseWhole(text, low, high, &value)) return false;
  *out = static_cast<int>(value);
  return true;
}

// GROUP:PORT, read as the monitor reads its --status.
bool parseStatusPlace(const std::string& text, std::string* group, int* port) {
  // Both outputs are written only after the whole text has parsed. The group is written back from
  // the parsed address, not copied from the text typed.
  clnet::Ipv4Address address;
  long number = 0;
  if (!cllink::ParseStatusPlace(text, &address, &number)) return false;
  *group = cllink::DottedDecimal(address);
  *port = static_cast<int>(number);
  return true;
}

// Splits at the first comma: "1920,0" gives x 1920 and y 0. If only Y is bad, *x has already been
// written, which does no harm because the whole command line then fails.
bool parsePosition(const std::string& text, int* x, int* y) {
  const size_t comma = text.find(',');
  if (comma == std::string::npos) return false;
  return parseWhole(text.substr(0, comma), kMinCoordinate, kMaxCoordinate, x) &&
         parseWhole(text.substr(comma + 1), kMinCoordinate, kMaxCoordinate, y);
}

// The options without a value. False when arg is none of them.
bool takeFlag(const std::string& arg, launchOptions* options, bool* help, bool* version) {
  // Help and version are only noted and the walk goes on, so a fault later in the line is still
  // found. Names are compared whole: "--quiet=1" matches nothing here and, as --quiet takes no
  // value, ends as an unknown option.
  if (arg == "--help" || arg == "-h") {
    *help = true;
  } else if (arg == "--version") {
    *version = true;
  } else if (arg == "--fullscreen") {
    options->fullscreen = true;
  } else if (arg == "--quiet") {
    options->quiet = true;
  } else if (arg == "--status") {
    options->status = true;
  } else if (arg == "--server" || arg == "--client") {
    // One field serves both names, so the later of --server and --client wins. With neither, the
    // override is left untouched and networkId.xml decides the role.
    options->link.amServer = arg == "--server";
  } else if (arg == "--kiosk") {
    options->kiosk = true;
  } else if (arg == "--check") {
    options->check = true;
  } else if (arg == "--frame-lock") {
    options->frameLock = true;
  } else if (arg == "--backup") {
    // Sets no hold time: backupHoldMs keeps its default of 250 ms unless --backup=MS gives
    // another.
    options->backup = true;
  } else if (arg == "--send-on-input") {
    options->sendOnInput = true;
  } else {
    return false;
  }
  return true;
}

// Stores the value of an option that takes one; false with *why set when it is bad.
bool takeValue(const std::string& name, const std::string& value, launchOptions* options, std::string* why) {
  // Success is judged by *why alone, at the end, so a branch may store a value it has just
  // refused: the walk stops there and the action becomes fail.
  if (name == "--display-hours") {
    if (!ParseDisplayHours(value, &options->hours)) {
      *why = "bad --display-hours '" + value + "': give HH:MM-HH:MM in local time, e.g. 08:00-22:00 or 22:00-06:00";
    }
  } else if (name == "--data") {
    // An empty dataDir means the default folder, so "--data=" would pass for no option at all; it
    // is refused instead.
    if (value.empty()) *why = "option --data needs a folder";
    options->dataDir = value;
  } else if (name == "--position") {
    if (!parsePosition(value, &options->positionX, &options->positionY)) {
      *why = "bad --position '" + value + "': give X,Y in pixels, e.g. 0,0 or 1920,0";
    }
    // Tells a chosen 0,0 from the 0,0 the fields start with.
    options->positionSet = true;
  } else if (name == "--title") {
    options->title = value;
  } else if (name == "--status") {
    options->status = true;
    if (!parseStatusPlace(value, &options->statusGroup, &options->statusPort)) {
      *why = "bad --status '" + value + "': give GROUP:PORT, a multicast group and a port, e.g. " +
             clstatus::kDefaultStatusGroup + ":" + std::to_string(clstatus::kDefaultStatusPort);
    }
  } else if (name == "--backup") {
    options->backup = true;
    int hold = 0;
    if (!parseWhole(value, clbackup::kLeastHoldMs, clbackup::kMostHoldMs, &hold)) {
      *why = "bad --backup '" + value + "': give the hold in milliseconds from " + std::to_string(clbackup::kLeastHoldMs) +
             " to " + std::to_string(clbackup::kMostHoldMs) + ", e.g. --backup=250";
    }
    options->backupHoldMs = hold;
  } else if (name == "--name") {
    options->name = value;
  } else if (name == "--server-address") {
    clnet::Ipv4Address address;
    if (!clnet::ParseIPv4(value.c_str(), &address)) {
      *why = "bad --server-address '" + value + "': give the server's IPv4 address, e.g. 192.168.1.10";
    }
    options->serverAddress = value;
  } else if (name == "--group") {
    // The link's reader checks these as it checks the files' values.
    options->link.ip = value;
  } else if (name == "--port") {
    // Text that is no number is refused here, as every number typed is; a number out of
    // range is the link reader's to tell, as it tells the file's.
    long number = 0;
    // The bounds are those of an int, not of a port, so 70000 passes here and is left to the
    // link's reader. The number is dropped and the text handed on as typed.
    if (!cllink::ParseWhole(value, INT_MIN, INT_MAX, &number)) {
      *why = "bad --port '" + value + "': give the UDP port, a number from 1 to 65535";
    }
    options->link.port = value;
  } else if (name == "--interface") {
    options->link.interfaceText = value;
  } else if (name == "--key") {
    if (value.empty()) *why = "option --key needs a key file (see --make-key)";
    options->link.keyPath = value;
  } else if (name == "--make-key") {
    if (value.empty()) *why = "option --make-key needs the name of the file to write";
    options->makeKey = value;
  } else if (!parseWhole(value, 0, kMaxFrameRate, &options->frameRate)) {
    *why = "bad --fps '" + value + "': give frames a second from 1 to 1000, or 0 for no cap";
  }
  // This holds only if *why was empty on entry. It is, since it starts as a fresh result's error
  // and the walk ends at the first fault.
  return why->empty();
}

// The names that takeValue handles; the two lists must agree. --fps has no test of its own there,
// it is what remains at the end, so a name added here without a branch in takeValue would be read
// as a frame rate. --status and --backup are listed for their "=" form only: bare, takeFlag has
// taken them before.
bool isValueOption(const std::string& name) {
  return name == "--display-hours" || name == "--data" || name == "--position" || name == "--title" || name == "--fps" ||
         name == "--server-address" || name == "--status" || name == "--name" ||
         name == "--group" || name == "--port" || name == "--interface" || name == "--backup" ||
         name == "--key" || name == "--make-key";
}

// Walks the arguments; false with *why set at the first fault.
bool readArguments(int argc, const char* const* argv, launchOptions* options, bool* help, bool* version,
                   std::string* why) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Flags go first: this is what keeps a bare --status or --backup from taking the next argument
    // as its value.
    if (takeFlag(arg, options, help, version)) continue;
    // Also true for text shorter than two characters, such as a lone "-", and for a single-dash
    // option other than -h.
    if (arg.compare(0, 2, "--") != 0) {
      *why = "unexpected argument '" + arg + "' (see --help)";
      return false;
    }
    // Only the first "=" splits, so --title=a=b gives the title "a=b". Without one, equals is npos
    // and substr returns the whole argument as the name.
    const size_t equals = arg.find('=');
    const std::string name = arg.substr(0, equals);
    if (!isValueOption(name)) {
      *why = "unknown option '" + arg + "' (see --help)";
      return false;
    }
    std::string value;
    if (equals != std::string::npos) {
      value = arg.substr(equals + 1);
    } else if (i + 1 < argc) {
      // Steps over the value so that the loop does not read it as an option. It is taken whatever
      // it looks like: --data --quiet names a folder "--quiet" and does not turn quiet on.
      value = argv[++i];
    } else {
      *why = "option " + name + " needs a value (see --help)";
      return false;
    }
    if (!takeValue(name, value, options, why)) return false;
  }
  return true;
}

}  // namespace

// The first test that holds decides the action; when none does, it stays at its default, run.
// Faults stand before help and version, so --help --frame-lock without --fps fails and shows no
// help. On fail the options hold whatever was read up to the fault.
commandLineResult parseCommandLine(int argc, const char* const* argv) {
  commandLineResult result;
  bool help = false;
  bool version = false;
  if (!readArguments(argc, argv, &result.options, &help, &version, &result.error)) {
    result.action = commandLineAction::fail;
  } else if (result.options.frameLock && result.options.frameRate == 0) {
    result.error = "option --frame-lock needs --fps N, the most frames a second it may follow (see --help)";
    result.action = commandLineAction::fail;
  } else if (result.options.hours.set && !result.options.kiosk) {
    result.error = "option --display-hours needs --kiosk (see --help)";
    result.action = commandLineAction::fail;
  } else if (result.options.sendOnInput && !kPointerWatchedDuringWait) {
    // Tested before the frame rate, so that a user on such a system is not first told to add
    // --fps.
    result.error = "option --send-on-input is not available on this system: it watches the X display's "
                   "connection during the frame's wait, on Linux only";
    result.action = commandLineAction::fail;
  } else if (result.options.sendOnInput && result.options.frameRate == 0) {
    result.error = "option --send-on-input needs --fps N, the frame rate whose wait it watches (see --help)";
    result.action = commandLineAction::fail;
  } else if (help) {
    result.action = commandLineAction::help;
  } else if (version) {
    result.action = commandLineAction::version;
  }
  return result;
}

// One literal joined from its lines, so each line needs its own \n. The limits and defaults in it
// are typed out, not taken from the constants: a change to kDefaultHoldMs (250), to kLeastHoldMs
// and kMostHoldMs (10 to 60000), to kMaxFrameRate or to the default status group and port has to
// be repeated here by hand.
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
         "  --fps N         cap the frame rate: at least 1000/N whole milliseconds from\n"
         "                  one frame to the next (60 gives 16 ms, about 62 frames and\n"
         "                  so about 62 records a second from the server; default 0:\n"
         "                  no cap)\n"
         "  --frame-lock    with --fps: a client draws each record as soon as it\n"
         "                  arrives, within the cap, so its frames follow the server's\n"
         "                  (ignored on the server)\n"
         "  --send-on-input with --fps: the server also sends a record the moment the\n"
         "                  pointer moves (at most 1000 a second), besides each\n"
         "                  frame's; its own window still changes once a frame (Linux)\n"
         "  --quiet         no \"got a packet\" line for each frame with new colours;\n"
         "                  a client prints the trying line for its first attempt only\n"
         "  --server-address ADDRESS\n"
         "                  a client applies records only from the server at the IPv4\n"
         "                  ADDRESS and ignores other senders (it wins over <server> in\n"
         "                  networkSettings.xml); ignored on the server\n"
         "  --status        send a status report once a second (and at once when the\n"
         "                  state changes) to the status group 239.255.76.68:20300,\n"
         "                  which colourlink-monitor lists; TTL 1, on the link's\n"
         "                  interface\n"
         "  --status=GROUP:PORT\n"
         "                  the same, to another multicast group and port\n"
         "  --name TEXT     the instance's name in its status reports (default: the\n"
         "                  window title, else the host name and the data folder's)\n"
         "  --server, --client\n"
         "                  run as the server or as a client, whatever networkId.xml says\n"
         "  --group ADDRESS the multicast group, instead of <ip> in networkSettings.xml\n"
         "  --port N        the UDP port, instead of <port> in networkSettings.xml\n"
         "  --interface ADDRESS\n"
         "                  the IPv4 address of the network card to send and join on,\n"
         "                  instead of <interface> in networkSettings.xml\n"
         "  --backup        a backup server: it shows what the room's server sends and\n"
         "                  sends nothing, and takes over when no other server's\n"
         "                  record has come for 250 ms; it stands by again as soon\n"
         "                  as one comes (ignored on a client)\n"
         "  --backup=MS     the same, taking over after MS milliseconds (10 to 60000)\n"
         "  --key FILE      the room's key: the server tags its records with it and a\n"
         "                  client applies only records tagged with it, newer than the\n"
         "                  last it applied (instead of <key> in networkSettings.xml).\n"
         "                  Every machine of the room needs the same key: keyed records\n"
         "                  are dropped by a client without it. A key that cannot be\n"
         "                  used is said, and nothing is then sent or applied\n"
         "  --make-key FILE write a new random key to FILE (never over an existing\n"
         "                  file; readable by its owner only) and exit\n"
         "  --kiosk         for screens nobody attends: full screen, no pointer on a\n"
         "                  client, Escape ignored, the screen saver and display power\n"
         "                  saving held off while it runs, quiet as with --quiet; the\n"
         "                  window manager's close is ignored too: only a signal\n"
         "                  (SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, ...) ends it,\n"
         "                  with status 0\n"
         "  --display-hours HH:MM-HH:MM\n"
         "                  with --kiosk: the display is awake in these hours of local\n"
         "                  time and sleeps outside them (DPMS off, else the screen\n"
         "                  saver's blanking) while the link keeps running; 22:00-06:00\n"
         "                  crosses midnight\n"
         "  --check         read the configuration as the program would, print the\n"
         "                  values in effect and every problem, try to join the group,\n"
         "                  and exit: 0 when it would run cleanly, 1 otherwise; opens no\n"
         "                  window\n"
         "  -h, --help      show this help and exit\n"
         "  --version       show the version and exit\n"
         "\n"
         "Escape or closing the window ends the program (with --kiosk, Escape does\n"
         "not). A bad option ends it with status 2 before any window opens.\n";
}

// The std::string comes first so that + joins text; two bare literals cannot be added.
std::string commandLineVersion() { return std::string("colourlink ") + COLOURLINK_VERSION + "\n"; }
