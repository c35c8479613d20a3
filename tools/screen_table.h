// The monitor's screen table: one row per instance that sends status reports, kept apart
// from the socket and the clock so that tests can feed it datagrams at times they choose.
// The monitor shows it once a second on the terminal and hands it to the web page as JSON.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "statusReport.h"

namespace clmonitor {

// An instance that gives its id (reports of format 2 on) is told apart by that id and the
// address its reports come from: a restart keeps both, and cloned machines that share a
// machine id (so an id) still differ by address. Without an id, by its name and the
// source's address and port, so a restart on a new port is a new row.
struct ScreenKey {
  std::string id;
  std::string name;     // only without an id
  std::string address;  // source address of the datagram, dotted decimal
  int port = 0;         // source port of the datagram; only without an id
  bool operator<(const ScreenKey& other) const {
    return std::tie(id, name, address, port) < std::tie(other.id, other.name, other.address, other.port);
  }
};

struct ScreenRow {
  ScreenKey key;
  clstatus::Report report;  // the last report
  double heardAt = 0;       // clock seconds of the last report
  uint64_t reports = 0;     // reports from this instance
  int sourcePort = 0;       // source port of the last report
  std::vector<double> restarts;  // when its start time changed, within the last hour
};

// A screen the room file names: its name and the role it should have.
struct RoomScreen {
  std::string name;
  std::string role;  // "server", "client" or "backup"
};

// One flag, in words, with the row it is about (nullptr: about the whole room, or, with
// `absent` set, about an expected screen that has no row). `key` stays the same while the
// condition lasts, however its words change (a count of seconds).
struct ScreenFlag {
  const ScreenRow* row;
  std::string text;
  std::string key;
  std::string absent;
};

class ScreenTable {
 public:
  // At most this many rows; a new instance then takes the place of a passing name or a
  // silent row, never of a screen at work (screen_admission.h).
  static constexpr std::size_t kMaxRows = 1000;
  // An instance silent this long is flagged.
  static constexpr double kSilentSeconds = 3;
  // An instance silent this long leaves the table (a restarted one comes back on a new
  // source port, as a new row).
  static constexpr double kForgetSeconds = 60;
  // The terminal shows at most this many rows a second, then one line for the rest.
  static constexpr std::size_t kMaxLines = 50;
  // Restarts are counted over this long.
  static constexpr double kRestartSeconds = 3600;
  static constexpr std::size_t kMaxRestarts = 100;
  // At most this many sources of colour records are remembered.
  static constexpr std::size_t kMaxRecordSources = 1000;

  // Datagrams on the status port that were no report, by why.
  struct Ignored {
    uint64_t malformed = 0;  // not JSON, or a report with a member missing or wrong
    uint64_t oversized = 0;  // over the report's size bound
    uint64_t foreign = 0;    // JSON, but no report
    uint64_t unauthenticated = 0;  // with the room's key: any datagram the key does not admit
    uint64_t total() const { return malformed + oversized + foreign + unauthenticated; }
  };

  // One datagram from `address`:`port` received at `now` (seconds of the caller's clock,
  // never going back). A report updates or adds its row; anything else is counted.
  void add(const std::string& address, int port, const char* data, std::size_t length, double now);

  // With the room's key (report_key.h): the heading and the JSON count "unauthenticated"
  // datagrams too, those the key did not admit and that never reach add.
  void setKeyed() { keyed_ = true; }
  void addUnauthenticated() { ++ignored_.unauthenticated; }

  // Drops rows silent for kForgetSeconds at `now`.
  void expire(double now);

  // The room: the group and port its server sends to (the monitor's own, or the room
  // file's) and the screens it should have (may be none). From then on the table is also
  // told of every colour record the monitor hears (heardRecords), and a server's report is
  // believed only where those records bear it out.
  void setRoom(const std::string& group, int port, std::vector<RoomScreen> expected);
  // A colour record from `address` on the room's group and port at `now`.
  void heardRecords(const std::string& address, double now);

  // Whether any report ever arrived.
  bool anyReport() const { return reportsSeen_ > 0; }
  const Ignored& ignored() const { return ignored_; }
  std::size_t size() const { return rows_.size(); }

  // The rows, by name, then address and port.
  std::vector<const ScreenRow*> rows() const;

  // The flags at `now`, in this order. About the room (with setRoom only, but for the
  // servers' and the names' flags):
  //   "no server heard for 5 s"    no colour record on the room's group for kSilentSeconds
  //   "server-b (10.0.0.9:40000) reports sending to 239.255.76.67:20290, but no records come from 10.0.0.9; its report is not believed"
  //   "server-b (10.0.0.1:40000) reports sending to 239.255.76.70:20290, but its records arrive on 239.255.76.67:20290; its report is not believed"
  //   "server-b (10.0.0.9:40000) sends to 239.255.76.70:20290; the room uses 239.255.76.67:20290"
  //   "2 servers report: server-a (10.0.0.1:40000), server-b (10.0.0.2:40001); clients follow both"
  //   "the backup server server-b is sending"
  //   "2 screens share the id 5c1f0e9a7d3b2a41: screen-1 (10.0.0.5), screen-1 (10.0.0.6); give each machine its own /etc/machine-id"
  //   "2 screens are named screen-1: 10.0.0.5:40000, 10.0.0.6:40001"
  // About one instance:
  //   "screen-3 listens on 239.255.76.67:20291; the server sends to 239.255.76.67:20290"
  //   "screen-3 listens on 239.255.76.67:20291; the room uses 239.255.76.67:20290"  (no one server believed)
  //   "screen-2 is 120 records (2.0 s) behind the server"
  //   "screen-2: <a problem its report carries>"
  //   "screen-2 reports the role server; the room file gives client"
  //   "screen-9 is not in the room file"
  //   "screen-4 stopped"
  //   "screen-4 not heard for 5 s"
  //   "screen-5 expected, not heard since the monitor started"  (no row; `absent` set)
  //   "screen-5 expected, not heard for 75 s"
  // Only instances heard within kSilentSeconds take part, but in the last three. A server
  // that stopped, or a backup standing by, is no server; without setRoom every other one
  // heard is believed.
  std::vector<ScreenFlag> flags(double now) const;

  // The table for the terminal at `now`: a head line, one line per row (at most
  // kMaxLines), then one "flag: ..." line per flag. `trueColour` puts a 24-bit colour
  // swatch before each row's colour text. Empty while no report arrived.
  //   "screens: 2 instances; ignored 3 datagrams (1 malformed, 1 oversized, 1 foreign)"
  //   "screens: 2 instances; ignored 4 datagrams (0 malformed, 0 oversized, 0 foreign, 4 unauthenticated)"  (keyed)
  //   "#c8000d  screen-1  client  following  60.0 fps  60.0 rec/s  lost 0  heard 0.4 s ago  10.0.0.3:40000"
  std::vector<std::string> lines(double now, bool trueColour) const;

  // The same data as one JSON document (see tools/README.md), for the web page and its API.
  std::string json(double now) const;

 private:
  struct Expected {
    std::string role;
    double lastHeard = -1;  // -1: never since the monitor started
  };
  struct Servers;
  Servers servers(double now) const;
  bool recordsFrom(const std::string& address, double now) const;

  std::map<ScreenKey, ScreenRow> rows_;
  Ignored ignored_;
  bool keyed_ = false;
  uint64_t reportsSeen_ = 0;

  bool room_ = false;
  std::string roomGroup_;
  int roomPort_ = 0;
  std::map<std::string, Expected> expected_;  // by name
  std::map<std::string, double> recordSources_;  // address: when its last record came
  double lastRecordAt_ = -1;
};

// The text of a colour: "#rrggbb" when every part is 0 to 255, else "R G B"; "no colour"
// without one.
std::string ColourText(const clstatus::Report& report);

// Whether a terminal shows 24-bit colour: COLORTERM is "truecolor" or "24bit" and
// standard output is a terminal (given by the caller).
bool TerminalHasTrueColour(const char* colorterm, bool stdoutIsTerminal);

}  // namespace clmonitor
