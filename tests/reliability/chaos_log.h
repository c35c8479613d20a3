// What the chaos soak (scripts/chaos.sh) leaves in its run folder, and the reading of it:
// the script writes the faults and the supervisor's starts and exits, chaos_watch the
// pixels of every screen, the records the server sent, the status reports and the memory
// of every instance. chaos_report turns them into report.md.
//
// Every line is tab- or space-separated, the first field a wall-clock time in seconds.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace clchaos {

struct Colour {
  int r = 0, g = 0, b = 0;
  bool operator==(const Colour& o) const { return r == o.r && g == o.g && b == o.b; }
  bool operator!=(const Colour& o) const { return !(*this == o); }
  bool operator<(const Colour& o) const { return r != o.r ? r < o.r : g != o.g ? g < o.g : b < o.b; }
  uint32_t key() const { return (uint32_t(r & 0xff) << 16) | (uint32_t(g & 0xff) << 8) | uint32_t(b & 0xff); }
};

// What a window shows, as GL clamps a record's colour when it clears the window.
Colour Clamped(int r, int g, int b);

constexpr Colour kGrey{200, 200, 200};  // a client before its first record
constexpr Colour kBlack{0, 0, 0};       // the Xvfb root (started with -br): no window there

// screens.tsv: one line per screen, in the order chaos_watch numbers them.
struct Screen {
  std::string name;
  std::string role;     // server, client
  std::string display;  // ":N"
  std::string fbFile;   // the Xvfb frame buffer (-fbdir)
  int x = 0, y = 0;     // the window's top-left corner on the screen
  std::string xserver;  // the supervisor's name of its X server (for faults that kill it)
};

// events.tsv: "T KIND start|clear TARGET" written by the script.
struct Fault {
  std::string kind;
  std::string target;
  double start = 0, clear = 0;  // clear 0: never cleared (run ended)
};

// exits.tsv: "T start|exit UNIT CODE".
struct UnitEvent {
  double t = 0;
  bool start = false;
  std::string unit;
  int code = 0;  // exit: the status as the shell gives it (128+N for signal N)
};

// records.tsv: "T SOURCE R G B COUNTER" for every 1-16 byte datagram on the group.
struct Record {
  double t = 0;
  std::string source;
  Colour colour;  // clamped
  uint32_t counter = 0;
};

// samples.tsv: "T SCREEN R G B", one line each time a screen's colour changed.
struct Sample {
  double t = 0;
  int screen = 0;
  Colour colour;
};

// status.tsv: "T NAME ROLE STATE FPS RPS SEQ LOST".
struct Report {
  double t = 0;
  std::string name, role, state;
  double fps = 0, rps = 0;
  long seq = 0;
  long lost = 0;
};

// rss.tsv: "T UNIT PID KB".
struct Rss {
  double t = 0;
  std::string unit;
  long pid = 0, kb = 0;
};

// bridge.tsv: "T N GAPS BACKWARDS DUPLICATES OTHERS JUNK LATENCY" per second, as a listener on
// the bridge saw the server's records (OTHERS: records from other senders, JUNK: datagrams
// that are no record, LATENCY: mean ms from the server's host to the bridge's far side, -1
// when none came).
struct BridgeSecond {
  double t = 0;
  long records = 0, gaps = 0, backwards = 0, duplicates = 0, others = 0, junk = 0;
  double latencyMs = -1;
};

struct RunLog {
  std::map<std::string, std::string> room;  // room.tsv: KEY VALUE
  std::vector<Screen> screens;
  std::vector<Fault> faults;
  std::vector<UnitEvent> units;
  std::vector<Record> records;
  std::vector<Sample> samples;
  std::vector<Report> reports;
  std::vector<Rss> rss;
  std::vector<BridgeSecond> bridge;
  long xcheckSame = 0, xcheckDiffer = 0, xcheckUnreachable = 0;
  double begin = 0, end = 0;
};

// Reads the run folder; *why says what is missing when it returns false.
bool ReadRun(const std::string& dir, RunLog* out, std::string* why);

// The measures, and the verdict the short pass is judged by.
struct Verdict {
  int stalls = 0, crashes = 0, screensLost = 0, notCleared = 0;
  bool passed() const { return stalls == 0 && crashes == 0 && screensLost == 0 && notCleared == 0; }
};

struct ReportOptions {
  double stepWindow = 0.15;  // a screen is in step while it shows a record sent this recently
  double clearLimit = 30;    // a fault not cleared within this fails the run
  double stallSeconds = 5;   // reports, or a picture, that stop this long in calm: a stall
};

// Writes report.md (markdown) and returns the verdict. `details` receives one line per
// reason the run failed.
Verdict WriteReport(const RunLog& log, const ReportOptions& options, std::string* markdown,
                    std::vector<std::string>* details);

}  // namespace clchaos
