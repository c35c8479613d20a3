/*
 * Keeps one row per screen and works out from the rows what is wrong in the room. add() feeds in
 * status datagrams, heardRecords() the evidence that records really arrive, and setRoom() what
 * ought to be there. flags() derives its findings afresh on each call, starting from the servers
 * that servers() believes, and both lines() and json() build on it. The caller passes the time in,
 * and all calls must use the same clock. Row pointers in flags and lists point into the table, so
 * they must be used up before add() or expire() runs again.
 */
#include "screen_table.h"

#include <nlohmann/json.hpp>

#include "report_gate.h"
#include "screen_admission.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace clmonitor {

namespace {

using Json = nlohmann::json;

// Declared apart from its definition to carry the attribute, with which the compiler checks the
// arguments against the format as it does for printf.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  // Longer results are cut at 511 bytes. The cut may split a UTF-8 character, which json() allows
  // for when it dumps.
  char buffer[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

// The port is that of the latest report and not the key's, which is 0 for a row known by its id.
std::string Source(const ScreenRow& row) { return row.key.address + ":" + std::to_string(row.sourcePort); }

// The name a person reads; an instance that gave none is known by its source.
std::string Shown(const ScreenRow& row) { return row.report.name.empty() ? Source(row) : row.report.name; }

// What a flag's key calls a row: the same for as long as the row lives.
std::string Tag(const ScreenRow& row) {
  // The id form leaves out the source port, because such a row survives a change of port and its
  // flags must keep their keys.
  return row.key.id.empty() ? row.key.name + "@" + row.key.address + ":" + std::to_string(row.key.port)
                            : row.key.id + "@" + row.key.address;
}

std::string Target(const clstatus::Report& r) { return r.group + ":" + std::to_string(r.port); }

// Report parts are 32-bit and may lie outside a byte: -5 becomes 0 and 300 becomes 255, so escape
// codes and #rrggbb stay well formed.
int Clamped(int32_t part) { return std::min(255, std::max(0, static_cast<int>(part))); }

// Strict: a row exactly kSilentSeconds old no longer counts as heard. A screen that just said it
// stopped still does, so callers that care test Stopped() as well.
bool Heard(const ScreenRow& row, double now) { return now - row.heardAt < ScreenTable::kSilentSeconds; }

bool Stopped(const ScreenRow& row) { return row.report.state == clstatus::State::stopped; }

// Whether a row that is heard speaks as a server: a stopped one, or a backup standing by,
// sends nothing.
bool ActsAsServer(const ScreenRow& row) {
  return row.report.server && !Stopped(row) && row.report.state != clstatus::State::standingBy;
}

// The backup mark counts only on a server; a client that carries it is still "client".
std::string RoleOf(const clstatus::Report& r) { return !r.server ? "client" : r.backup ? "backup" : "server"; }

std::string StateText(const clstatus::Report& r) {
  std::string text = clstatus::StateName(r.state);
  if (r.state == clstatus::State::noRecord) text += Format(" %.1f s", r.silentSeconds);
  return text;
}

// How many records the client's last one lies behind the server's, counted at the moment
// the client reported: the server's counter is taken back by its rate over the time
// between the two reports. Negative or small when it keeps up.
double RecordsBehind(const ScreenRow& server, const ScreenRow& client, double rate) {
  // Taking the difference as a signed 32-bit number carries it across a counter wrap: server at 2
  // and client at 4294967295 gives 3.
  const int32_t apart = static_cast<int32_t>(server.report.counter - client.report.counter);
  // With the server at 1000 heard at 10.0 s, the client at 940 heard at 9.0 s and 60 records a
  // second, 60 apart less 60 for the second between them leaves 0: the client keeps up.
  return static_cast<double>(apart) - rate * (server.heardAt - client.heardAt);
}

double Tenths(double value) { return std::round(value * 10.0) / 10.0; }

// Filters a copy and leaves the row alone. Readers must go through here, because the stored list
// is pruned only when another restart is added.
std::vector<double> RecentRestarts(const ScreenRow& row, double now) {
  std::vector<double> out;
  for (double at : row.restarts) {
    if (now - at < ScreenTable::kRestartSeconds) out.push_back(at);
  }
  return out;
}

}  // namespace

std::string ColourText(const clstatus::Report& r) {
  if (!r.hasColour) return "no colour";
  const int32_t parts[] = {r.red, r.green, r.blue};
  for (int32_t part : parts) {
    // A part outside a byte has no hex form, so all three are written in decimal: 300 0 0 shows as
    // "300 0 0", which keeps the odd value visible.
    if (part < 0 || part > 255) return Format("%d %d %d", r.red, r.green, r.blue);
  }
  return Format("#%02x%02x%02x", r.red, r.green, r.blue);
}

bool TerminalHasTrueColour(const char* colorterm, bool stdoutIsTerminal) {
  // The null test has to precede strcmp(), which may not be given a null pointer.
  if (!stdoutIsTerminal || colorterm == nullptr) return false;
  return std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0;
}

void ScreenTable::add(const std::string& address, int port, const char* data, std::size_t length, double now) {
  clstatus::Report report;
  clstatus::Refusal why = clstatus::Refusal::none;
  // A datagram that does not decode is counted by the reason and goes no further: it makes no row
  // and refreshes none.
  if (!clstatus::DecodeReport(data, length, &report, &why)) {
    if (why == clstatus::Refusal::tooLong) {
      ++ignored_.oversized;
    } else if (why == clstatus::Refusal::notReport) {
      ++ignored_.foreign;
    } else {
      ++ignored_.malformed;
    }
    return;
  }
  ++reportsSeen_;
  // Must run before the key is built: the name and id become the key, and later appear in flags,
  // on the terminal and in the page.
  CleanTexts(&report);
  // With an id, the id and address alone make the key, so a restart on a new port stays in its row
  // and a clone on another address gets its own. Without one, name, address and port together have
  // to tell screens apart.
  ScreenKey key = report.instanceId.empty() ? ScreenKey{"", report.name, address, port}
                                            : ScreenKey{report.instanceId, "", address, 0};
  auto it = rows_.find(key);
  if (it == rows_.end()) {
    // Only a new key needs room; a screen already in the table is updated even when the table is
    // full.
    if (rows_.size() >= kMaxRows) {
      const ScreenRow* room = RowToMakeRoom(rows_, now);
      if (!room) return;  // every row is a screen at work: a new name waits
      rows_.erase(room->key);
    }
    it = rows_.emplace(key, ScreenRow{}).first;
    it->second.key = key;
  }
  ScreenRow& row = it->second;
  // A new row holds a default report, so there is nothing to compare on its first one. A start of
  // 0 on either side counts as unknown and never as a restart.
  if (row.reports > 0 && report.startedAt != 0 && row.report.startedAt != 0 &&
      report.startedAt != row.report.startedAt) {
    row.restarts = RecentRestarts(row, now);
    // Old restarts were dropped just above; if the list is still full, its first and oldest entry
    // gives way, so it stays within kMaxRestarts.
    if (row.restarts.size() == kMaxRestarts) row.restarts.erase(row.restarts.begin());
    row.restarts.push_back(now);
  }
  // Has to come before the report is moved into the row, since its name is looked up here. The
  // time is kept outside the row so that it outlives expire().
  auto expected = expected_.find(report.name);
  if (expected != expected_.end()) expected->second.lastHeard = now;
  row.report = std::move(report);
  row.heardAt = now;
  row.sourcePort = port;
  ++row.reports;
}

// Replaces any earlier room, and with it the times at which the expected screens were last heard.
// If a name occurs twice, the later role stands.
void ScreenTable::setRoom(const std::string& group, int port, std::vector<RoomScreen> expected) {
  room_ = true;
  roomGroup_ = group;
  roomPort_ = port;
  expected_.clear();
  for (RoomScreen& screen : expected) expected_[screen.name].role = std::move(screen.role);
}

void ScreenTable::heardRecords(const std::string& address, double now) {
  lastRecordAt_ = now;
  // A known address is refreshed before the size is looked at, so a full map loses an entry only
  // to a new source. The overall time of the last record is kept separately and does not depend on
  // which sources remain.
  auto it = recordSources_.find(address);
  if (it != recordSources_.end()) {
    it->second = now;
    return;
  }
  if (recordSources_.size() >= kMaxRecordSources) {
    recordSources_.erase(std::min_element(recordSources_.begin(), recordSources_.end(),
                                          [](const auto& a, const auto& b) { return a.second < b.second; }));
  }
  recordSources_.emplace(address, now);
}

bool ScreenTable::recordsFrom(const std::string& address, double now) const {
  auto it = recordSources_.find(address);
  return it != recordSources_.end() && now - it->second < kSilentSeconds;
}

void ScreenTable::expire(double now) {
  for (auto it = rows_.begin(); it != rows_.end();) {
    // erase() hands back the next entry, so the loop steps on only when nothing was removed. Once
    // its row is gone, a screen the room expects turns from "not heard" into "expected".
    if (now - it->second.heardAt >= kForgetSeconds) {
      it = rows_.erase(it);
    } else {
      ++it;
    }
  }
}

std::vector<const ScreenRow*> ScreenTable::rows() const {
  std::vector<const ScreenRow*> out;
  out.reserve(rows_.size());
  for (const auto& entry : rows_) out.push_back(&entry.second);
  // Ordering by shown name, then address, then port keeps the display from jumping as reports come
  // in; the map itself is ordered by key, which starts from other fields.
  std::stable_sort(out.begin(), out.end(), [](const ScreenRow* a, const ScreenRow* b) {
    return std::make_tuple(Shown(*a), a->key.address, a->sourcePort) <
           std::make_tuple(Shown(*b), b->key.address, b->sourcePort);
  });
  return out;
}

// The servers heard, sorted out: those whose reports the records bear out (all of them
// without a room), and the flags about the rest.
struct ScreenTable::Servers {
  // flags() compares clients with a server only when exactly one is in this list.
  std::vector<const ScreenRow*> believed;
  std::vector<ScreenFlag> doubts;
};

ScreenTable::Servers ScreenTable::servers(double now) const {
  Servers out;
  const std::string room = roomGroup_ + ":" + std::to_string(roomPort_);
  for (const ScreenRow* row : rows()) {
    if (!Heard(*row, now) || !ActsAsServer(*row)) continue;
    const clstatus::Report& r = row->report;
    // Without a room there is no group and port to hold a report against, so each acting server is
    // taken at its word.
    if (!room_) {
      out.believed.push_back(row);
      continue;
    }
    // Records are matched by address alone, since heardRecords() keeps no port.
    const bool records = recordsFrom(row->key.address, now);
    const std::string who = Shown(*row) + " (" + Source(*row) + ")";
    if (r.group != roomGroup_ || r.port != roomPort_) {
      // Records from this address in the room disprove a report that names another target; without
      // them the server may truly be sending elsewhere, and the flag says only that.
      if (records) {
        out.doubts.push_back({nullptr,
                              who + " reports sending to " + Target(r) + ", but its records arrive on " + room +
                                  "; its report is not believed",
                              "contradicts:" + Tag(*row), ""});
      } else {
        out.doubts.push_back({nullptr, who + " sends to " + Target(r) + "; the room uses " + room,
                              "elsewhere:" + Tag(*row), ""});
      }
    } else if (r.state == clstatus::State::sending && !records) {
      // Only the state `sending` needs records as proof. An acting server in another state that
      // names the room's target is believed without them.
      out.doubts.push_back({nullptr,
                            who + " reports sending to " + room + ", but no records come from " + row->key.address +
                                "; its report is not believed",
                            "unproven:" + Tag(*row), ""});
    } else {
      out.believed.push_back(row);
    }
  }
  return out;
}

// Flags come out in the order they are shown. Each holds a row, a text, a key and an absent name:
// a row ties it to that screen, an absent name to an expected one without a row, and neither makes
// it the room's. The text may change every second while the key stays the same.
std::vector<ScreenFlag> ScreenTable::flags(double now) const {
  std::vector<ScreenFlag> out;
  const std::vector<const ScreenRow*> all = rows();
  const Servers heard = servers(now);
  const std::string room = roomGroup_ + ":" + std::to_string(roomPort_);

  // A negative lastRecordAt_ is taken as 0, so with no record yet the silence counts from the
  // clock's zero. floor() makes 7.9 s read "7 s", so a second shows only once it is complete.
  if (room_ && now - std::max(0.0, lastRecordAt_) >= kSilentSeconds) {
    out.push_back({nullptr, Format("no server heard for %.0f s", std::floor(now - std::max(0.0, lastRecordAt_))),
                   "no-server", ""});
  }
  out.insert(out.end(), heard.doubts.begin(), heard.doubts.end());
  std::size_t primaries = 0;
  // Backups do not count here: one server and one sending backup raise only the backup flag below.
  // Once two primaries are there, the text counts and names every believed server, backups
  // included.
  for (const ScreenRow* s : heard.believed) primaries += s->report.backup ? 0 : 1;
  if (primaries > 1) {
    std::string names;
    for (const ScreenRow* s : heard.believed) {
      if (!names.empty()) names += ", ";
      names += Shown(*s) + " (" + Source(*s) + ")";
    }
    out.push_back({nullptr,
                   Format("%zu servers report: %s; clients follow both", heard.believed.size(), names.c_str()),
                   "servers", ""});
  }
  for (const ScreenRow* s : heard.believed) {
    // A backup standing by never gets into `believed`, so one found here is active.
    if (s->report.backup) {
      out.push_back({nullptr, "the backup server " + Shown(*s) + " is sending", "backup:" + Tag(*s), ""});
    }
  }

  // One id from two addresses: cloned machines, each a screen of its own.
  std::map<std::string, std::vector<const ScreenRow*>> byId, byName;
  for (const ScreenRow* row : all) {
    if (!Heard(*row, now)) continue;
    // Rows without an id cannot be clones and are compared by name only. Since id and address make
    // up the key, rows that share an id are bound to differ in address.
    if (!row->key.id.empty()) byId[row->key.id].push_back(row);
    byName[Shown(*row)].push_back(row);
  }
  for (const auto& entry : byId) {
    if (entry.second.size() < 2) continue;
    std::string list;
    for (const ScreenRow* row : entry.second) {
      if (!list.empty()) list += ", ";
      list += Shown(*row) + " (" + row->key.address + ")";
    }
    out.push_back({nullptr,
                   Format("%zu screens share the id %s: %s; give each machine its own /etc/machine-id",
                          entry.second.size(), entry.first.c_str(), list.c_str()),
                   "clones:" + entry.first, ""});
  }
  for (const auto& entry : byName) {
    if (entry.second.size() < 2) continue;
    bool oneId = !entry.second.front()->key.id.empty();
    // Holds only if all rows of this name share one id that is not empty. Two clones and a third
    // screen with another id still raise the flag.
    for (const ScreenRow* row : entry.second) oneId = oneId && row->key.id == entry.second.front()->key.id;
    if (oneId) continue;  // the clones' flag says it
    std::string list;
    for (const ScreenRow* row : entry.second) {
      if (!list.empty()) list += ", ";
      list += Source(*row);
    }
    out.push_back({nullptr, Format("%zu screens are named %s: %s", entry.second.size(), entry.first.c_str(), list.c_str()),
                   "names:" + entry.first, ""});
  }

  // Clients against the one server believed, or else against the room.
  const ScreenRow* server = heard.believed.size() == 1 ? heard.believed.front() : nullptr;
  // With several believed servers `server` is null, so clients are measured against the room, or
  // against nothing if none is set.
  if (server != nullptr || room_) {
    const std::string target = server ? Target(server->report) : room;
    for (const ScreenRow* row : all) {
      const clstatus::Report& r = row->report;
      if (r.server || !Heard(*row, now) || Stopped(*row) || Target(r) == target) continue;
      out.push_back({row,
                     Shown(*row) + " listens on " + Target(r) + (server ? "; the server sends to " : "; the room uses ") +
                         target,
                     "listens:" + Tag(*row), ""});
    }
  }
  if (server != nullptr) {
    const clstatus::Report& s = server->report;
    // A server that reports no record rate is judged by its frame rate; if that is 0 too, the test
    // below skips every client, which also keeps the division by rate from dividing by zero.
    const double rate = s.recordsPerSecond > 0 ? s.recordsPerSecond : s.framesPerSecond;
    for (const ScreenRow* row : all) {
      const clstatus::Report& r = row->report;
      if (r.server || !Heard(*row, now) || rate <= 0 || !s.hasCounter || !r.hasCounter) continue;
      // Counters compare only within one stream; a client on another target already has its
      // "listens" flag.
      if (r.group != s.group || r.port != s.port) continue;
      const double behind = RecordsBehind(*server, *row, rate);
      // The limit is one second's worth of records: at 60 a second, 60 behind passes and 90 is
      // flagged as 1.5 s behind.
      if (behind > rate) {
        out.push_back({row,
                       Format("%s is %.0f records (%.1f s) behind the server", Shown(*row).c_str(), behind,
                              behind / rate),
                       "behind:" + Tag(*row), ""});
      }
    }
  }
  for (const ScreenRow* row : all) {
    if (!Heard(*row, now)) continue;
    for (std::size_t i = 0; i < row->report.problems.size(); ++i) {
      // The problem's text is part of the key, so two different problems of one screen count as
      // two flags.
      out.push_back({row, Shown(*row) + ": " + row->report.problems[i],
                     "problem:" + Tag(*row) + ":" + row->report.problems[i], ""});
    }
  }
  if (!expected_.empty()) {
    for (const ScreenRow* row : all) {
      if (!Heard(*row, now)) continue;
      // Looks up the reported name and not the shown one, so a screen without a name is not
      // matched by its source.
      auto it = expected_.find(row->report.name);
      if (it == expected_.end()) {
        out.push_back({row, Shown(*row) + " is not in the room file", "unexpected:" + Tag(*row), ""});
      } else if (it->second.role != RoleOf(row->report)) {
        out.push_back({row,
                       Shown(*row) + " reports the role " + RoleOf(row->report) + "; the room file gives " +
                           it->second.role,
                       "role:" + Tag(*row), ""});
      }
    }
  }
  for (const ScreenRow* row : all) {
    // Tested first, so a screen that said it stopped keeps that flag as its silence grows, and is
    // not called silent.
    if (Stopped(*row)) {
      out.push_back({row, Shown(*row) + " stopped", "stopped:" + Tag(*row), ""});
    } else if (!Heard(*row, now)) {
      out.push_back({row, Format("%s not heard for %.0f s", Shown(*row).c_str(), std::floor(now - row->heardAt)),
                     "silent:" + Tag(*row), ""});
    }
  }
  for (const auto& entry : expected_) {
    bool present = false;
    // Any row of that name counts, even a silent or stopped one, which has a flag of its own. So a
    // screen is missing only if it never came or its row is gone.
    for (const ScreenRow* row : all) present = present || row->report.name == entry.first;
    if (present) continue;
    // A negative lastHeard means not heard since the room was set.
    const std::string text = entry.second.lastHeard < 0
                                 ? entry.first + " expected, not heard since the monitor started"
                                 : Format("%s expected, not heard for %.0f s", entry.first.c_str(),
                                          std::floor(now - entry.second.lastHeard));
    out.push_back({nullptr, text, "expected:" + entry.first, entry.first});
  }
  return out;
}

std::vector<std::string> ScreenTable::lines(double now, bool trueColour) const {
  std::vector<std::string> out;
  if (!anyReport()) return out;
  std::string head = Format("screens: %zu instance%s", rows_.size(), rows_.size() == 1 ? "" : "s");
  if (ignored_.total() > 0) {
    head += Format("; ignored %llu datagram%s (%llu malformed, %llu oversized, %llu foreign)",
                   static_cast<unsigned long long>(ignored_.total()), ignored_.total() == 1 ? "" : "s",
                   static_cast<unsigned long long>(ignored_.malformed),
                   static_cast<unsigned long long>(ignored_.oversized),
                   static_cast<unsigned long long>(ignored_.foreign));
    if (keyed_) {
      // The head ends in ")" at this point, so inserting one place before the end puts the figure
      // inside the brackets.
      head.insert(head.size() - 1,
                  Format(", %llu unauthenticated", static_cast<unsigned long long>(ignored_.unauthenticated)));
    }
  }
  out.push_back(head);
  const std::vector<ScreenFlag> all = flags(now);
  std::size_t shown = 0;
  const auto expected = [this](const ScreenRow& row) { return expected_.count(row.report.name) > 0; };
  // The flags are passed in because they affect the order, and with only kMaxLines rows printed
  // the order decides which screens are seen.
  for (const ScreenRow* shownRow : ShownOrder(rows(), all, expected, now)) {
    if (shown == kMaxLines) break;
    ++shown;
    const ScreenRow& row = *shownRow;
    const clstatus::Report& r = row.report;
    std::string line;
    if (trueColour && r.hasColour) {
      // Two blanks on the screen's colour, a reset and one more blank take up three columns; a row
      // without a colour gets three plain blanks below, so the columns still line up.
      line += Format("\x1b[48;2;%d;%d;%dm  \x1b[0m ", Clamped(r.red), Clamped(r.green), Clamped(r.blue));
    } else if (trueColour) {
      line += "   ";
    }
    line += Format("%-9s  %-16s  %s  %-14s  %5.1f fps  %5.1f rec/s  lost %llu  heard %.1f s ago  %s",
                   ColourText(r).c_str(), Shown(row).c_str(), r.server ? "server" : "client", StateText(r).c_str(),
                   r.framesPerSecond, r.recordsPerSecond, static_cast<unsigned long long>(r.recordsLost),
                   std::max(0.0, now - row.heardAt), Source(row).c_str());
    // Appended outside Format(), so that a long detail is not cut by its buffer.
    if (!r.detail.empty()) line += "  (" + r.detail + ")";
    const std::size_t restarts = RecentRestarts(row, now).size();
    if (restarts > 0) line += Format("  restarts %zu", restarts);
    out.push_back(line);
  }
  // Measured against the whole table: 50 rows with 40 printed would give "... 10 more instances".
  if (shown < rows_.size()) {
    out.push_back(Format("... %zu more instances", rows_.size() - shown));
  }
  for (std::string& line : FlagLines(all, now)) out.push_back(std::move(line));
  return out;
}

std::string ScreenTable::json(double now) const {
  const std::vector<ScreenFlag> all = flags(now);
  Json instances = Json::array();
  for (const ScreenRow* each : rows()) {
    const ScreenRow& row = *each;
    const clstatus::Report& r = row.report;
    Json flagged = Json::array();
    for (const ScreenFlag& flag : all) {
      // Comparing addresses is enough, since the flags point into the same rows_ and nothing
      // changes it within this call.
      if (flag.row == &row) flagged.push_back(flag.text);
    }
    // A screen no longer heard is said to be so, with its silence growing, rather than in
    // the words of its last report.
    const double since = std::max(0.0, now - row.heardAt);
    // A stopped screen is not quiet: its last word explains the silence, so its state stays
    // "stopped". "reported" carries the last reported state in either case.
    const bool quiet = !Heard(row, now) && !Stopped(row);
    // A client that had been receiving goes on counting from its own figure: 4.0 s reported and
    // 6.0 s since then give 10.0. For a server, or a client that never received or cannot join,
    // only the time since the last report counts.
    const bool counting = !r.server && r.state != clstatus::State::neverReceived && r.state != clstatus::State::cannotJoin;
    auto expected = expected_.find(r.name);
    Json one = {
        {"name", Shown(row)},
        {"id", r.instanceId},
        {"source", Source(row)},
        {"address", r.address},
        {"role", r.server ? "server" : "client"},
        {"backup", r.backup},
        {"state", quiet ? std::string("not-heard") : std::string(clstatus::StateName(r.state))},
        {"reported", clstatus::StateName(r.state)},
        {"detail", r.detail},
        {"problems", r.problems},
        {"silent", quiet ? Tenths(counting ? r.silentSeconds + since : since) : r.silentSeconds},
        {"restarts", RecentRestarts(row, now).size()},
        {"started", r.startedAt},
        {"expected", expected_.empty() ? Json(nullptr) : Json(expected != expected_.end())},
        {"colour", r.hasColour ? Json(ColourText(r)) : Json(nullptr)},
        {"rgb", r.hasColour ? Json::array({r.red, r.green, r.blue}) : Json(nullptr)},
        {"swatch", r.hasColour ? Json(Format("#%02x%02x%02x", Clamped(r.red), Clamped(r.green), Clamped(r.blue)))
                               : Json(nullptr)},
        {"counter", r.hasCounter ? Json(r.counter) : Json(nullptr)},
        {"fps", r.framesPerSecond},
        {"rps", r.recordsPerSecond},
        {"lost", r.recordsLost},
        {"senders", r.senders},
        {"group", r.group},
        {"port", r.port},
        {"interface", r.interfaceText},
        {"version", r.programVersion},
        {"platform", r.platform},
        {"fullscreen", r.fullscreen},
        {"uptime", r.uptimeSeconds},
        {"heard", std::round(std::max(0.0, now - row.heardAt) * 10.0) / 10.0},
        {"flags", flagged},
    };
    instances.push_back(std::move(one));
  }
  // Expected screens without a row: a tile each.
  for (const ScreenFlag& flag : all) {
    if (flag.absent.empty()) continue;
    // at() finds the name, because flags() took it from expected_ within this same call.
    const Expected& e = expected_.at(flag.absent);
    // Carries the same fields as a row's object, so a reader can treat both alike. A backup has
    // the role "server" with "backup" true, as in the rows; "heard" is null for a screen not heard
    // yet.
    instances.push_back({
        {"name", flag.absent}, {"id", ""}, {"source", ""}, {"address", ""},
        {"role", e.role == "client" ? "client" : "server"}, {"backup", e.role == "backup"},
        {"state", "expected"}, {"reported", nullptr}, {"detail", ""}, {"problems", Json::array()},
        {"silent", nullptr}, {"restarts", 0}, {"started", 0}, {"expected", true},
        {"colour", nullptr}, {"rgb", nullptr}, {"swatch", nullptr}, {"counter", nullptr},
        {"fps", 0.0}, {"rps", 0.0}, {"lost", 0}, {"senders", 0}, {"group", ""}, {"port", 0},
        {"interface", ""}, {"version", ""}, {"platform", ""}, {"fullscreen", false}, {"uptime", 0.0},
        {"heard", e.lastHeard < 0 ? Json(nullptr) : Json(Tenths(now - e.lastHeard))},
        {"flags", Json::array({flag.text})},
    });
  }
  Json room = Json::array();
  for (const ScreenFlag& flag : all) {
    // What is left belongs to no tile, so each flag appears in one place: at its row, at an absent
    // screen, or here.
    if (flag.row == nullptr && flag.absent.empty()) room.push_back(flag.text);
  }
  Json document = {
      {"instances", instances},
      {"flags", room},
      {"ignored",
       {{"malformed", ignored_.malformed}, {"oversized", ignored_.oversized}, {"foreign", ignored_.foreign}}},
  };
  // Present only with a key in use, so a reader must allow for its absence.
  if (keyed_) document["ignored"]["unauthenticated"] = ignored_.unauthenticated;
  // Writes everything on one line. With `replace`, bytes that are not valid UTF-8 become U+FFFD;
  // the default handler would throw instead, and one cut text would cost the whole document.
  return document.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace clmonitor
