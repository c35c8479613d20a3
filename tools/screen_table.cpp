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

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

std::string Source(const ScreenKey& key) { return key.address + ":" + std::to_string(key.port); }

// The name a person reads; an instance that gave none is known by its source.
std::string Shown(const ScreenRow& row) { return row.key.name.empty() ? Source(row.key) : row.key.name; }

std::string Target(const clstatus::Report& r) { return r.group + ":" + std::to_string(r.port); }

int Clamped(int32_t part) { return std::min(255, std::max(0, static_cast<int>(part))); }

bool Heard(const ScreenRow& row, double now) { return now - row.heardAt < ScreenTable::kSilentSeconds; }

std::string StateText(const clstatus::Report& r) {
  std::string text = clstatus::StateName(r.state);
  if (r.state == clstatus::State::noRecord) text += Format(" %.1f s", r.silentSeconds);
  return text;
}

// How many records the client's last one lies behind the server's, counted at the moment
// the client reported: the server's counter is taken back by its rate over the time
// between the two reports. Negative or small when it keeps up.
double RecordsBehind(const ScreenRow& server, const ScreenRow& client, double rate) {
  const int32_t apart = static_cast<int32_t>(server.report.counter - client.report.counter);
  return static_cast<double>(apart) - rate * (server.heardAt - client.heardAt);
}

}  // namespace

std::string ColourText(const clstatus::Report& r) {
  if (!r.hasColour) return "no colour";
  const int32_t parts[] = {r.red, r.green, r.blue};
  for (int32_t part : parts) {
    if (part < 0 || part > 255) return Format("%d %d %d", r.red, r.green, r.blue);
  }
  return Format("#%02x%02x%02x", r.red, r.green, r.blue);
}

bool TerminalHasTrueColour(const char* colorterm, bool stdoutIsTerminal) {
  if (!stdoutIsTerminal || colorterm == nullptr) return false;
  return std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0;
}

void ScreenTable::add(const std::string& address, int port, const char* data, std::size_t length, double now) {
  clstatus::Report report;
  clstatus::Refusal why = clstatus::Refusal::none;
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
  CleanTexts(&report);
  ScreenKey key{report.name, address, port};
  auto it = rows_.find(key);
  if (it == rows_.end()) {
    if (rows_.size() >= kMaxRows) {
      const ScreenRow* room = RowToMakeRoom(rows_, now);
      if (!room) return;  // every row is a screen at work: a new name waits
      rows_.erase(room->key);
    }
    it = rows_.emplace(key, ScreenRow{}).first;
    it->second.key = key;
  }
  ScreenRow& row = it->second;
  row.report = std::move(report);
  row.heardAt = now;
  ++row.reports;
}

void ScreenTable::expire(double now) {
  for (auto it = rows_.begin(); it != rows_.end();) {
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
  return out;
}

std::vector<ScreenFlag> ScreenTable::flags(double now) const {
  std::vector<ScreenFlag> out;
  std::vector<const ScreenRow*> servers;
  for (const auto& entry : rows_) {
    if (entry.second.report.server && Heard(entry.second, now)) servers.push_back(&entry.second);
  }
  if (servers.size() > 1) {
    std::string names;
    for (const ScreenRow* s : servers) {
      if (!names.empty()) names += ", ";
      names += Shown(*s) + " (" + Source(s->key) + ")";
    }
    out.push_back({nullptr, Format("%zu servers report: %s; clients follow both", servers.size(), names.c_str())});
  }
  if (servers.size() == 1) {
    const ScreenRow& server = *servers.front();
    const clstatus::Report& s = server.report;
    for (const auto& entry : rows_) {
      const ScreenRow& row = entry.second;
      if (row.report.server || !Heard(row, now)) continue;
      if (row.report.group != s.group || row.report.port != s.port) {
        out.push_back({&row, Shown(row) + " listens on " + Target(row.report) + "; the server sends to " + Target(s)});
      }
    }
    const double rate = s.recordsPerSecond > 0 ? s.recordsPerSecond : s.framesPerSecond;
    for (const auto& entry : rows_) {
      const ScreenRow& row = entry.second;
      if (row.report.server || !Heard(row, now) || rate <= 0 || !s.hasCounter || !row.report.hasCounter) continue;
      if (row.report.group != s.group || row.report.port != s.port) continue;
      const double behind = RecordsBehind(server, row, rate);
      if (behind > rate) {
        out.push_back({&row, Format("%s is %.0f records (%.1f s) behind the server", Shown(row).c_str(), behind,
                                    behind / rate)});
      }
    }
  }
  for (const auto& entry : rows_) {
    const ScreenRow& row = entry.second;
    if (!Heard(row, now)) {
      out.push_back({&row, Format("%s not heard for %.0f s", Shown(row).c_str(), std::floor(now - row.heardAt))});
    }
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
  }
  out.push_back(head);
  const std::vector<ScreenFlag> all = flags(now);
  std::size_t shown = 0;
  for (const ScreenRow* shownRow : ShownOrder(rows_, all, now)) {
    if (shown == kMaxLines) break;
    ++shown;
    const ScreenRow& row = *shownRow;
    const clstatus::Report& r = row.report;
    std::string line;
    if (trueColour && r.hasColour) {
      line += Format("\x1b[48;2;%d;%d;%dm  \x1b[0m ", Clamped(r.red), Clamped(r.green), Clamped(r.blue));
    } else if (trueColour) {
      line += "   ";
    }
    line += Format("%-9s  %-16s  %s  %-14s  %5.1f fps  %5.1f rec/s  lost %llu  heard %.1f s ago  %s",
                   ColourText(r).c_str(), Shown(row).c_str(), r.server ? "server" : "client", StateText(r).c_str(),
                   r.framesPerSecond, r.recordsPerSecond, static_cast<unsigned long long>(r.recordsLost),
                   std::max(0.0, now - row.heardAt), Source(row.key).c_str());
    if (!r.detail.empty()) line += "  (" + r.detail + ")";
    out.push_back(line);
  }
  if (shown < rows_.size()) {
    out.push_back(Format("... %zu more instances", rows_.size() - shown));
  }
  for (std::string& line : FlagLines(all, now)) out.push_back(std::move(line));
  return out;
}

std::string ScreenTable::json(double now) const {
  const std::vector<ScreenFlag> all = flags(now);
  Json instances = Json::array();
  for (const auto& entry : rows_) {
    const ScreenRow& row = entry.second;
    const clstatus::Report& r = row.report;
    Json flagged = Json::array();
    for (const ScreenFlag& flag : all) {
      if (flag.row == &row) flagged.push_back(flag.text);
    }
    Json one = {
        {"name", Shown(row)},
        {"source", Source(row.key)},
        {"address", r.address},
        {"role", r.server ? "server" : "client"},
        {"state", clstatus::StateName(r.state)},
        {"detail", r.detail},
        {"silent", r.silentSeconds},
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
  Json room = Json::array();
  for (const ScreenFlag& flag : all) {
    if (flag.row == nullptr) room.push_back(flag.text);
  }
  Json document = {
      {"instances", instances},
      {"flags", room},
      {"ignored",
       {{"malformed", ignored_.malformed}, {"oversized", ignored_.oversized}, {"foreign", ignored_.foreign}}},
  };
  return document.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace clmonitor
