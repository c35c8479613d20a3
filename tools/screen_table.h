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

// An instance is told apart by its name and the source of its reports, so two screens
// given one name, or one restarted on a new port, are two rows.
struct ScreenKey {
  std::string name;
  std::string address;  // source address of the datagram, dotted decimal
  int port = 0;         // source port of the datagram
  bool operator<(const ScreenKey& other) const {
    return std::tie(name, address, port) < std::tie(other.name, other.address, other.port);
  }
};

struct ScreenRow {
  ScreenKey key;
  clstatus::Report report;  // the last report
  double heardAt = 0;       // clock seconds of the last report
  uint64_t reports = 0;     // reports from this instance
};

// One flag, in words, with the row it is about (nullptr: about the whole room).
struct ScreenFlag {
  const ScreenRow* row;
  std::string text;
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

  // Datagrams on the status port that were no report, by why.
  struct Ignored {
    uint64_t malformed = 0;  // not JSON, or a report with a member missing or wrong
    uint64_t oversized = 0;  // over the report's size bound
    uint64_t foreign = 0;    // JSON, but no report
    uint64_t total() const { return malformed + oversized + foreign; }
  };

  // One datagram from `address`:`port` received at `now` (seconds of the caller's clock,
  // never going back). A report updates or adds its row; anything else is counted.
  void add(const std::string& address, int port, const char* data, std::size_t length, double now);

  // Drops rows silent for kForgetSeconds at `now`.
  void expire(double now);

  // Whether any report ever arrived.
  bool anyReport() const { return reportsSeen_ > 0; }
  const Ignored& ignored() const { return ignored_; }
  std::size_t size() const { return rows_.size(); }

  // The rows, by name, then address and port.
  std::vector<const ScreenRow*> rows() const;

  // The flags at `now`, in this order: two or more servers, an instance configured for
  // another group or port than the server's, a client more than a second behind the
  // server, an instance not heard for kSilentSeconds. Exact texts:
  //   "2 servers report: server-a (10.0.0.1:40000), server-b (10.0.0.2:40001); clients follow both"
  //   "screen-3 listens on 239.255.76.67:20291; the server sends to 239.255.76.67:20290"
  //   "screen-2 is 120 records (2.0 s) behind the server"
  //   "screen-4 not heard for 5 s"
  // Only instances heard within kSilentSeconds take part in the first three, and the
  // second and third need exactly one such server.
  std::vector<ScreenFlag> flags(double now) const;

  // The table for the terminal at `now`: a head line, one line per row (at most
  // kMaxLines), then one "flag: ..." line per flag. `trueColour` puts a 24-bit colour
  // swatch before each row's colour text. Empty while no report arrived.
  //   "screens: 2 instances; ignored 3 datagrams (1 malformed, 1 oversized, 1 foreign)"
  //   "#c8000d  screen-1  client  following  60.0 fps  60.0 rec/s  lost 0  heard 0.4 s ago  10.0.0.3:40000"
  std::vector<std::string> lines(double now, bool trueColour) const;

  // The same data as one JSON document (see tools/README.md), for the web page and its API.
  std::string json(double now) const;

 private:
  std::map<ScreenKey, ScreenRow> rows_;
  Ignored ignored_;
  uint64_t reportsSeen_ = 0;
};

// The text of a colour: "#rrggbb" when every part is 0 to 255, else "R G B"; "no colour"
// without one.
std::string ColourText(const clstatus::Report& report);

// Whether a terminal shows 24-bit colour: COLORTERM is "truecolor" or "24bit" and
// standard output is a terminal (given by the caller).
bool TerminalHasTrueColour(const char* colorterm, bool stdoutIsTerminal);

}  // namespace clmonitor
