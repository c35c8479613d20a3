// The program's command line. Every option is optional: without any, an instance runs on
// its defaults (data/ under the working directory, a 500x300 window with an empty title,
// every console line, no frame-rate cap). GLUT never sees these arguments.
//
// Options take their value as the next argument or after "=" (--fps 30, --fps=30); the
// last of a repeated option wins. --status and --backup take one only after "="
// (--status=GROUP:PORT, --backup=MS): bare, they leave the next argument alone.
#pragma once

#include <string>

#include <cstdint>

#include "backupRole.h"
#include "displayHours.h"

#include "statusReport.h"
#include "linkSettings.h"

struct launchOptions {
  std::string dataDir;       // --data DIR; empty: "data/" under the working directory
  bool fullscreen = false;   // --fullscreen
  bool positionSet = false;  // --position X,Y
  int positionX = 0;
  int positionY = 0;
  std::string title;         // --title TEXT; empty as without it
  bool quiet = false;        // --quiet: no "got a packet" lines
  int frameRate = 0;         // --fps N; 0: no cap
  bool frameLock = false;    // --frame-lock: a client's frames follow the records (needs --fps)
  bool sendOnInput = false;  // --send-on-input: the server also sends on pointer motion (needs --fps)
  std::string serverAddress; // --server-address ADDRESS, strict dotted-decimal; empty: none
  bool status = false;       // --status or --status=GROUP:PORT: send status reports
  std::string statusGroup = clstatus::kDefaultStatusGroup;  // strict dotted-decimal multicast
  int statusPort = clstatus::kDefaultStatusPort;            // 1..65535
  std::string name;          // --name TEXT: the instance's name in its reports; empty as without it
  cllink::LinkOverrides link;  // --server, --client, --group, --port, --interface, --key: win over the files
  bool kiosk = false;        // --kiosk: full screen, quiet, Escape ignored, display kept awake
  bool check = false;        // --check: check the configuration and exit, no window
  bool backup = false;       // --backup or --backup=MS: a server that stands by while another sends
  int64_t backupHoldMs = clbackup::kDefaultHoldMs;  // MS: without another server's records, then it sends
  std::string makeKey;       // --make-key FILE: write a new key file and exit
  displayHours hours;        // --display-hours HH:MM-HH:MM (needs --kiosk): the display sleeps outside them
};

enum class commandLineAction { run, help, version, fail };

struct commandLineResult {
  commandLineAction action = commandLineAction::run;
  launchOptions options;
  std::string error;  // for fail: one line, without the program name or a newline
};

// Reads argv[1..argc-1]. A fault anywhere (unknown option, missing or bad value, stray
// argument) gives fail, even beside --help; otherwise --help wins over --version. Checks
// only the form of the values: whether --data names a folder is the caller's to check.
commandLineResult parseCommandLine(int argc, const char* const* argv);

// The --help text (for people and for the man page), and the --version line.
std::string commandLineHelp();
std::string commandLineVersion();
