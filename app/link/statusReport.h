// Status reports: what an instance started with --status says of itself, once a second, to
// a status group that every instance and the monitor share whatever the link's own group.
//
// A report is one UDP datagram of at most kMaxReportBytes: a JSON object, UTF-8, that other
// tools can read too. Its first member, "colourlink-status", is the format's version; a
// reader takes a report of a later version for what it knows and ignores members it does not.
//
//   {"colourlink-status":2,"name":"screen-3","id":"5c1f0e9a7d3b2a41","started":1798765432,
//    "address":"10.0.0.3","version":"0.1.0","platform":"linux-x86_64","role":"client",
//    "backup":false,"group":"239.255.76.67","port":20290,"interface":"","state":"following",
//    "detail":"","problems":[],"silent":0.0,"colour":[200,0,13],"counter":5120,"fps":60.0,
//    "rps":60.0,"lost":0,"senders":1,"fullscreen":false,"uptime":85.3,"seq":86}
//
// "colour" and "counter" are null until the instance has applied (client) or sent (server)
// a record. "silent" is the seconds since the client's last record (0 for a server).
// "id" stays the same across restarts of one instance (its machine and data folder);
// "started" (Unix seconds) changes at each start. "problems" are the first lines of the
// instance's standard-error diagnostics that still hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace clkey {
class Key;
}

namespace clstatus {

constexpr std::size_t kMaxReportBytes = 1024;
constexpr int kFormatVersion = 2;

// Where reports go unless --status=GROUP:PORT moves them: inside the organisation-local
// scope, beside the link's own default group, on a port of its own.
constexpr const char* kDefaultStatusGroup = "239.255.76.68";
constexpr int kDefaultStatusPort = 20300;

// The texts a report carries are cut, after their last whole UTF-8 character, to these
// many bytes so that every report fits one datagram.
constexpr std::size_t kMaxNameBytes = 64;
constexpr std::size_t kMaxDetailBytes = 160;
constexpr std::size_t kMaxShortTextBytes = 40;  // id, address, version, platform, group, interface
// At most this many problems, each cut as the texts above; when they do not fit together,
// the problems give way first, down to a third of this, then the name and the detail.
constexpr std::size_t kMaxProblems = 3;
constexpr std::size_t kMaxProblemBytes = 240;

// The states an instance reports: sending and send-failing are a server's, standing-by a
// backup server's, stopped anyone's last report; the rest a client's.
enum class State {
  sending,        // records go out
  sendFailing,    // sends fail; detail says why
  following,      // records arrive
  noRecord,       // records stopped; silent says for how long
  neverReceived,  // bound, but no record yet
  cannotJoin,     // the socket cannot be opened or the group joined; detail says why
  asleep,         // either role: the display sleeps outside its --display-hours
  standingBy,     // a backup server that hears its server and sends nothing
  stopped,        // the instance ends cleanly; no report follows
};

const char* StateName(State state);  // "sending", "send-failing", "following", ...
bool StateFromName(const std::string& name, State* out);

struct Report {
  int format = kFormatVersion;
  std::string name;
  std::string instanceId;       // stable across restarts; empty in reports of format 1
  int64_t startedAt = 0;        // Unix seconds of the instance's start; 0: not said
  std::string address;          // the instance's own address as it sees it; may be empty
  std::string programVersion;
  std::string platform;
  bool server = false;
  bool backup = false;          // a server started as the backup of another
  std::string group;            // as configured (the text written in the file)
  int port = 0;
  std::string interfaceText;    // as configured; empty: the system's choice
  State state = State::neverReceived;
  std::string detail;
  std::vector<std::string> problems;  // at most kMaxProblems
  double silentSeconds = 0;
  bool hasColour = false;
  int32_t red = 0, green = 0, blue = 0;
  bool hasCounter = false;
  uint32_t counter = 0;         // the counter of the record applied or sent last
  double framesPerSecond = 0;
  double recordsPerSecond = 0;
  uint64_t recordsLost = 0;     // gaps in the counters received
  int senders = 0;              // senders heard in the last seconds
  bool fullscreen = false;
  double uptimeSeconds = 0;
  uint32_t sequence = 0;        // reports sent before this one
};

// The platform this build runs on, as reports name it: "linux-x86_64", "linux-aarch64",
// "linux-armhf", "windows-x86_64", ...
const char* ThisPlatform();

// The datagram for `report`: at most kMaxReportBytes, texts cut as above, ill-formed UTF-8
// replaced by U+FFFD.
std::string EncodeReport(const Report& report);

// Why a datagram on the status port is not a report.
enum class Refusal { none, tooLong, notJson, notReport, badMember };

// Reads one datagram, up to its first NUL byte if it has one (a keyed report's tag follows
// it). A report: true, *out filled. Anything else (oversized, not JSON, JSON
// that is not a report, a report whose required members are missing or of the wrong type
// or range): false, *out untouched, *why (if given) says which.
bool DecodeReport(const char* data, std::size_t length, Report* out, Refusal* why = nullptr);

// With the room's key (linkKey.h), a report is its JSON text, one NUL byte, then the tag
// (clkey::TagReport over the JSON text), kMaxReportBytes at most in all. A reader without
// the key reads the text before the NUL and ignores the tag (DecodeReport): it believes any
// report anyway. Against replay, the report's own "id", "started" and "seq" are under the
// tag; a reader with the key keeps the newest it took of each instance.
constexpr std::size_t kKeyedTrailerBytes = 1 + 32;
std::string EncodeKeyedReport(const Report& report, const clkey::Key& key);

enum class KeyedRefusal { none, notKeyed, badTag };
// The JSON text of a keyed datagram: none when its tag is right, *textLength then the length
// of the report's text at `data`. notKeyed: no keyed trailer (a plain report or anything
// else); badTag: the tag is wrong (another key, a forgery, a changed byte).
KeyedRefusal OpenKeyedReport(const clkey::Key& key, const char* data, std::size_t length, std::size_t* textLength);

}  // namespace clstatus
