/*
 * Reads the text files a chaos run left behind into a RunLog, then judges that log into a Verdict,
 * a Markdown report and a list of detail lines. ReadRun comes first: it fills the log and records
 * the run's directory in it, which WriteReport uses to find the console logs. WriteReport builds
 * one Timeline over the log and asks it when client screens were in step with the server. Fault
 * recoveries are scored before anything else, because they mark the disturbed intervals that the
 * stall check must stay out of. The Markdown is put together last, from the results gathered on
 * the way.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "chaos_log.h"

namespace clchaos {

// Each channel is held to 0..255 on its own, so (300, -5, 10) becomes (255, 0, 10).
Colour Clamped(int r, int g, int b) {
  auto c = [](int v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
  return Colour{c(r), c(g), c(b)};
}

namespace {

// Appends one item for each line that parse accepts. A rejected line is dropped and reading goes
// on, so a line cut short costs only itself. A file that cannot be opened gives no lines and
// leaves *out as it was, without an error.
template <typename T, typename Parse>
void ReadLines(const std::string& path, std::vector<T>* out, Parse parse) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    T item;
    if (parse(fields, &item)) out->push_back(item);
  }
}

// snprintf cuts the text to the buffer, so a huge value is shortened rather than written past the
// end.
std::string Fixed(double v, int digits = 2) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", digits, v);
  return text;
}

double Quantile(std::vector<double> v, double q) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  size_t rank = static_cast<size_t>(std::ceil(q * v.size()));
  if (rank < 1) rank = 1;
  return v[std::min(rank, v.size()) - 1];
}

std::string Spaced(std::string text) {  // room.tsv holds one word a value
  std::replace(text.begin(), text.end(), '_', ' ');
  return text;
}

// NAN stands for "no value" throughout the report and is printed as a dash.
std::string Seconds(double v) { return std::isnan(v) ? "-" : Fixed(v, 2); }

struct Interval {
  double a, b;
};

// Both comparisons are strict, so intervals that merely touch do not overlap: 10 to 20 and 20 to
// 30 are apart, 10 to 20 and 19 to 30 are not. The set needs no order, as it is scanned until the
// first hit.
bool Overlaps(const std::vector<Interval>& set, double a, double b) {
  for (const auto& i : set) {
    if (i.a < b && a < i.b) return true;
  }
  return false;
}

// What every screen showed, and the server's records, with the one question asked of
// them: does screen s show, at time t, a colour the server sent within the window?
class Timeline {
 public:
  // Splits the samples by screen and the records by sender. Samples keep the order they have in
  // the log, and the binary searches below need that to be time order.
  Timeline(const RunLog& log, double window) : log_(log), window_(window) {
    perScreen_.resize(log.screens.size());
    for (const auto& s : log.samples) {
      // A sample's screen number is an index into log.screens; one outside that range is dropped
      // here.
      if (s.screen >= 0 && s.screen < static_cast<int>(perScreen_.size())) perScreen_[s.screen].push_back(s);
    }
    // The server's records are told from other senders' by their source address alone.
    const std::string server = Room("server_address");
    for (const auto& r : log.records) {
      if (r.source == server) {
        server_.push_back(r);
        sent_.insert(r.colour.key());
      } else {
        // A colour can land in both sets when another sender repeats one of the server's, so a
        // caller that wants the server to win must ask serverSent first.
        foreign_.insert(r.colour.key());
      }
    }
    // sentWithin and the server-kill case in WriteReport search this list by time, so it must be
    // sorted whatever order the records arrived in.
    std::sort(server_.begin(), server_.end(), [](const Record& a, const Record& b) { return a.t < b.t; });
  }
  std::string Room(const std::string& key) const {
    auto it = log_.room.find(key);
    return it == log_.room.end() ? "" : it->second;
  }
  // The index is not checked; callers pass positions from log.screens.
  const std::vector<Sample>& samples(int screen) const { return perScreen_[screen]; }
  const std::vector<Record>& server() const { return server_; }
  bool serverSent(const Colour& c) const { return sent_.count(c.key()) > 0; }
  bool otherSent(const Colour& c) const { return foreign_.count(c.key()) > 0; }

  // The colour shown at t (the last change at or before it); false before the first sample.
  bool shownAt(int screen, double t, Colour* out) const {
    const auto& v = perScreen_[screen];
    // Finds the first sample strictly later than t, so the one before it is what the screen shows.
    // With samples at 0, 0.04 and 0.12 and t = 0.04 it stops at 0.12, and the sample at 0.04 is
    // the answer.
    auto it = std::upper_bound(v.begin(), v.end(), t, [](double x, const Sample& s) { return x < s.t; });
    if (it == v.begin()) return false;
    *out = std::prev(it)->colour;
    return true;
  }
  bool sentWithin(const Colour& c, double t) const {
    // Jumps to the oldest record still inside the window, then walks forward. The 0.01 in the loop
    // lets a record stamped up to 10 ms after t count as well.
    auto it = std::lower_bound(server_.begin(), server_.end(), t - window_,
                               [](const Record& r, double x) { return r.t < x; });
    for (; it != server_.end() && it->t <= t + 0.01; ++it) {
      if (it->colour == c) return true;
    }
    return false;
  }
  bool inStep(int screen, double t) const {
    Colour c;
    return shownAt(screen, t, &c) && sentWithin(c, t);
  }
  // The first time at or after t0 (and before limit) at which the screen is in step; NAN
  // when it is not by then.
  double firstInStep(int screen, double t0, double limit) const {
    // The colour already on the screen is judged first: a screen that was in step all along may
    // have no sample at t0 itself. After that each later sample is judged at its own time, and one
    // exactly at limit still counts.
    if (inStep(screen, t0)) return t0;
    const auto& v = perScreen_[screen];
    auto it = std::upper_bound(v.begin(), v.end(), t0, [](double x, const Sample& s) { return x < s.t; });
    for (; it != v.end() && it->t <= limit; ++it) {
      if (sentWithin(it->colour, it->t)) return it->t;
    }
    return NAN;
  }
  // The first time at or after t that the screen shows a window (not the bare root, and
  // readable): when an instance has started again.
  double firstWindow(int screen, double t, double limit) const {
    Colour c;
    // A negative red channel marks a sample that could not be read, so it is no more a window than
    // the black root is.
    if (shownAt(screen, t, &c) && c != kBlack && c.r >= 0) return t;
    const auto& v = perScreen_[screen];
    auto it = std::upper_bound(v.begin(), v.end(), t, [](double x, const Sample& s) { return x < s.t; });
    for (; it != v.end() && it->t <= limit; ++it) {
      if (it->colour != kBlack && it->colour.r >= 0) return it->t;
    }
    return NAN;
  }

 private:
  // Held by reference: the log must outlive the Timeline.
  const RunLog& log_;
  double window_;
  std::vector<std::vector<Sample>> perScreen_;
  std::vector<Record> server_;
  std::set<uint32_t> sent_, foreign_;
};

// Makes lines that differ only in their numbers share one key: "lost 12 in 3.5 s" becomes "lost N
// in N s". Digits inside words go too, so "c01" turns into "cN". The pattern is compiled once, on
// the first call.
std::string Normalised(const std::string& line) {
  static const std::regex digits("[0-9]+(\\.[0-9]+)?");
  return std::regex_replace(line, digits, "N");
}

// Counts add up in *distinct over several calls, which is how the report pools all instances. A
// null distinct skips the regex work and just counts; a file that cannot be opened counts as 0
// lines.
long CountLines(const std::string& path, std::map<std::string, long>* distinct) {
  std::ifstream in(path);
  std::string line;
  long n = 0;
  while (std::getline(in, line)) {
    ++n;
    if (distinct) ++(*distinct)[Normalised(line)];
  }
  return n;
}

// Codes follow the shell's convention of 128 plus the signal number: 137 is 137 - 128 = 9,
// SIGKILL, while 4 stays "status 4". A signal not in the table is given by number.
std::string Signal(int code) {
  if (code < 128) return "status " + std::to_string(code);
  static const std::map<int, std::string> names = {{1, "SIGHUP"},  {2, "SIGINT"},   {4, "SIGILL"},
                                                   {5, "SIGTRAP"}, {6, "SIGABRT"},  {7, "SIGBUS"},
                                                   {8, "SIGFPE"},  {9, "SIGKILL"},  {11, "SIGSEGV"},
                                                   {13, "SIGPIPE"}, {15, "SIGTERM"}};
  auto it = names.find(code - 128);
  return it == names.end() ? "signal " + std::to_string(code - 128) : it->second;
}

}  // namespace

// Fails, with the reason in *why, when room.tsv cannot be opened, when no screen was read, or when
// the run's start or end is missing. Other files may be absent and then leave their lists empty.
// Entries are appended, so *out should be a fresh log, and after a failure it may be partly
// filled.
bool ReadRun(const std::string& dir, RunLog* out, std::string* why) {
  {
    std::ifstream in(dir + "/room.tsv");
    if (!in) {
      *why = "no " + dir + "/room.tsv";
      return false;
    }
    // Keys and values are read as pairs of words; a key that comes twice keeps its last value.
    std::string k, v;
    while (in >> k >> v) out->room[k] = v;
  }
  // The order of this list matters, since samples refer to a screen by its position in it.
  ReadLines(dir + "/screens.tsv", &out->screens, [](std::istringstream& f, Screen* s) {
    return static_cast<bool>(f >> s->name >> s->role >> s->display >> s->fbFile >> s->x >> s->y >> s->xserver);
  });
  {
    std::ifstream in(dir + "/events.tsv");
    std::string line;
    // For each kind of fault, the position of the one still waiting for its clear. It holds an
    // index rather than a pointer because out->faults moves its elements as it grows.
    std::map<std::string, size_t> open;
    while (std::getline(in, line)) {
      std::istringstream f(line);
      double t;
      std::string kind, phase, target;
      if (!(f >> t >> kind >> phase >> target)) continue;
      if (kind == "run") {
        if (phase == "start") out->begin = t;
        if (phase == "end") out->end = t;
      } else if (phase == "start") {
        open[kind] = out->faults.size();
        // A clear time of 0 means the fault was never cleared; WriteReport tests for exactly that.
        out->faults.push_back(Fault{kind, target, t, 0});
      } else if (phase == "clear" && open.count(kind)) {
        // A clear is matched by kind alone; its target is not compared.
        out->faults[open[kind]].clear = t;
        open.erase(kind);
      }
    }
  }
  ReadLines(dir + "/exits.tsv", &out->units, [](std::istringstream& f, UnitEvent* e) {
    std::string what;
    if (!(f >> e->t >> what >> e->unit)) return false;
    // Any word other than "start" is taken as an exit, and only exits carry a code. The line is
    // kept even if the code is absent.
    e->start = what == "start";
    if (!e->start) f >> e->code;
    return true;
  });
  const std::string w = dir + "/watch";
  ReadLines(w + "/records.tsv", &out->records, [](std::istringstream& f, Record* r) {
    int red, green, blue;
    if (!(f >> r->t >> r->source >> red >> green >> blue >> r->counter)) return false;
    r->colour = Colour{red, green, blue};
    return true;
  });
  ReadLines(w + "/samples.tsv", &out->samples, [](std::istringstream& f, Sample* s) {
    return static_cast<bool>(f >> s->t >> s->screen >> s->colour.r >> s->colour.g >> s->colour.b);
  });
  ReadLines(w + "/status.tsv", &out->reports, [](std::istringstream& f, Report* r) {
    return static_cast<bool>(f >> r->t >> r->name >> r->role >> r->state >> r->fps >> r->rps >> r->seq >> r->lost);
  });
  ReadLines(w + "/rss.tsv", &out->rss, [](std::istringstream& f, Rss* r) {
    return static_cast<bool>(f >> r->t >> r->unit >> r->pid >> r->kb);
  });
  ReadLines(w + "/bridge.tsv", &out->bridge, [](std::istringstream& f, BridgeSecond* b) {
    return static_cast<bool>(f >> b->t >> b->records >> b->gaps >> b->backwards >> b->duplicates >> b->others >>
                             b->junk >> b->latencyMs);
  });
  {
    std::ifstream in(w + "/xcheck.tsv");
    double t;
    int screen;
    std::string result;
    while (in >> t >> screen >> result) {
      // Anything other than "same" or "differ" is counted as the X server being away.
      if (result == "same") ++out->xcheckSame;
      else if (result == "differ") ++out->xcheckDiffer;
      else ++out->xcheckUnreachable;
    }
  }
  // Set after room.tsv is read, so it replaces any "dir" found there. WriteReport looks under it
  // for units.tsv and the console logs.
  out->room["dir"] = dir;
  if (out->screens.empty()) {
    *why = "no screens in " + dir + "/screens.tsv";
    return false;
  }
  // A time of 0 is taken to mean that the event was not read.
  if (out->begin == 0 || out->end == 0) {
    *why = "the run in " + dir + " did not start or end (events.tsv)";
    return false;
  }
  return true;
}

// Overwrites *markdown but appends to *details. log.faults must be in order of start, because each
// fault's recovery is cut off where the next begins, and log.units in order of time, because exits
// are paired with the starts that follow them.
Verdict WriteReport(const RunLog& log, const ReportOptions& options, std::string* markdown,
                    std::vector<std::string>* details) {
  Verdict verdict;
  const Timeline tl(log, options.stepWindow);
  std::ostringstream md;
  // The floor keeps the hourly rates from dividing by zero on a run of no length.
  const double hours = std::max(1e-9, (log.end - log.begin) / 3600.0);
  // Positions in log.screens, the same numbers Timeline takes. The server's own screen is not
  // among them, so it is not judged.
  std::vector<int> clients;
  for (size_t i = 0; i < log.screens.size(); ++i) {
    if (log.screens[i].role == "client") clients.push_back(static_cast<int>(i));
  }

  // Recovery of every fault: per screen from its clear (or from when the instance came back,
  // for faults that end it) to the first sample in step; the fault's is the slowest screen's.
  struct Occurrence {
    const Fault* fault = nullptr;
    double recovery = NAN;  // slowest screen, seconds
    std::string slowest;
    bool cleared = true;
  };
  std::vector<Occurrence> occurrences;
  std::vector<Interval> disturbed;
  for (size_t k = 0; k < log.faults.size(); ++k) {
    const Fault& f = log.faults[k];
    Occurrence o;
    o.fault = &f;
    const double next = k + 1 < log.faults.size() ? log.faults[k + 1].start : log.end;
    const double clear = f.clear > 0 ? f.clear : log.end;
    // The wait stops at the next fault, whose trouble must not be charged to this one. With a
    // clearLimit of 10 s, a clear at 34 and the next fault at 40, it is min(44, 40) = 40. If the
    // next fault starts before this clear, the max leaves just the moment of the clear itself.
    const double limit = std::min(clear + options.clearLimit, std::max(next, clear));
    double worst = 0;
    for (int s : clients) {
      double t0 = clear;
      if (f.kind == "server-kill") {
        // From the new server's first record (the old one sent none after the kill).
        auto it = std::lower_bound(tl.server().begin(), tl.server().end(), f.start + 0.05,
                                   [](const Record& r, double x) { return r.t < x; });
        // The new server may send before the clear was logged, so t0 can lie earlier than clear.
        // With no record after the kill it stays at the clear.
        if (it != tl.server().end()) t0 = it->t;
      } else if (f.kind == "xkill" || f.kind == "folder") {
        // The search starts at the clear, so the time an instance needs to come back is not part
        // of its recovery. If no window shows by limit, t0 stays at the clear.
        const double w = tl.firstWindow(s, clear, limit);
        if (!std::isnan(w)) t0 = w;
      }
      const double at = tl.firstInStep(s, t0, std::min(limit, t0 + options.clearLimit));
      if (std::isnan(at)) {
        // One client out of step settles the matter, so the remaining ones are not looked at, and
        // slowest names the first that failed.
        o.cleared = false;
        o.slowest = log.screens[s].name;
        worst = NAN;
        break;
      }
      // With >= a recovery of 0 s still names a screen, and a tie goes to the later one.
      if (at - t0 >= worst) {
        worst = at - t0;
        o.slowest = log.screens[s].name;
      }
    }
    // log.end stood in for the missing clear above, so screens in step at the end would otherwise
    // make the fault look recovered.
    if (f.clear == 0) o.cleared = false;
    o.recovery = worst;
    if (!o.cleared) {
      ++verdict.notCleared;
      details->push_back(f.kind + " on " + f.target + " at +" + Fixed(f.start - log.begin, 1) +
                         " s: not every screen in step within " + Fixed(options.clearLimit, 0) +
                         " s of its clear (" + o.slowest + ")");
    }
    // A fault from 30 to 34 s with a recovery of 0.6 s disturbs 29.5 to 37.6 s. For one that did
    // not clear, clearLimit is used because recovery may be NAN, and an interval ending in NAN
    // would overlap nothing.
    disturbed.push_back({f.start - 0.5, clear + (o.cleared ? o.recovery : options.clearLimit) + 3});
    occurrences.push_back(o);
  }

  // Calm: the run after its start-up and before its end, away from faults and recoveries,
  // and for each unit away from its own restarts.
  std::map<std::string, std::vector<Interval>> down;
  {
    // Exits still waiting for their unit's next start.
    std::map<std::string, double> exitAt;
    for (const auto& e : log.units) {
      if (e.start) {
        const double from = exitAt.count(e.unit) ? exitAt[e.unit] : e.t;
        // A unit counts as down from its exit until 10 s after its start: out at 30 and back at
        // 39.5 makes 30 to 49.5. A start with no exit before it, such as the first, counts from
        // itself.
        down[e.unit].push_back({from, e.t + 10});
        exitAt.erase(e.unit);
      } else {
        exitAt[e.unit] = e.t;
      }
    }
    // Units that never came back are down past the end of the run.
    for (const auto& [unit, t] : exitAt) down[unit].push_back({t, log.end + 1});
  }
  const double calmFrom = log.begin + 15, calmTo = log.end - 2;
  // True only if the whole stretch from a to b is calm: a gap that touches a fault's interval for
  // a moment is left out, however long it is. A run from 0 to 120 s can be calm from 15 to 118 at
  // most.
  auto calm = [&](const std::string& unit, double a, double b) {
    if (a < calmFrom || b > calmTo) return false;
    if (Overlaps(disturbed, a, b)) return false;
    auto it = down.find(unit);
    return it == down.end() || !Overlaps(it->second, a, b);
  };

  // Stalls: a unit whose reports stop or say no frames, a client whose pixels stop changing
  // while the server's colour moves, a server whose records stop, all in calm.
  std::vector<std::string> stallLines;
  {
    std::map<std::string, std::vector<const Report*>> byName;
    for (const auto& r : log.reports) byName[r.name].push_back(&r);
    std::set<std::string> units;
    // Names come from the starts and exits, not from the reports, so a unit that never reported is
    // still examined.
    for (const auto& e : log.units) units.insert(e.unit);
    for (const auto& unit : units) {
      if (unit.rfind("x-", 0) == 0) continue;  // X servers send no reports
      // The two ends of the calm span are added as if they were reports, so silence right from the
      // start or up to the end also forms a gap. A unit with no reports at all has just these two
      // times and one gap between them.
      std::vector<double> times{calmFrom};
      for (const Report* r : byName[unit]) {
        times.push_back(r->t);
        // The rate is a fraction, so anything under half a frame a second counts as none. The
        // second leading up to the report must be calm as well.
        if (r->fps < 0.5 && calm(unit, r->t - 1, r->t)) {
          stallLines.push_back(unit + " reported no frames at +" + Fixed(r->t - log.begin, 1) + " s");
        }
      }
      times.push_back(calmTo);
      std::sort(times.begin(), times.end());
      for (size_t i = 1; i < times.size(); ++i) {
        if (times[i] - times[i - 1] > options.stallSeconds && calm(unit, times[i - 1], times[i])) {
          stallLines.push_back(unit + ": no status report for " + Fixed(times[i] - times[i - 1], 1) + " s from +" +
                               Fixed(times[i - 1] - log.begin, 1) + " s");
        }
      }
    }
    for (int s : clients) {
      const auto& v = tl.samples(s);
      for (size_t i = 1; i < v.size(); ++i) {
        const double a = v[i - 1].t, b = v[i].t;
        // Samples mark changes of the picture, so the time between two of them is how long it
        // stood still. The stretch after the last sample is not examined here; a screen frozen to
        // the end shows up under screens lost.
        if (b - a <= options.stallSeconds || !calm(log.screens[s].name, a, b)) continue;
        std::set<uint32_t> moved;
        for (const auto& r : tl.server()) {
          if (r.t >= a && r.t <= b) moved.insert(r.colour.key());
        }
        // More than two colours means the server's colour changed at least twice in the gap. A
        // server that stood still, or moved once, is not held against the client.
        if (moved.size() > 2) {
          stallLines.push_back(log.screens[s].name + ": its picture stood still for " + Fixed(b - a, 1) +
                               " s from +" + Fixed(a - log.begin, 1) + " s while the server's colour moved");
        }
      }
    }
    const auto& sv = tl.server();
    // The server's records have their own limit of 2 s instead of stallSeconds.
    for (size_t i = 1; i < sv.size(); ++i) {
      if (sv[i].t - sv[i - 1].t > 2 && calm("server", sv[i - 1].t, sv[i].t)) {
        stallLines.push_back("server: no record for " + Fixed(sv[i].t - sv[i - 1].t, 1) + " s from +" +
                             Fixed(sv[i - 1].t - log.begin, 1) + " s");
      }
    }
  }
  verdict.stalls = static_cast<int>(stallLines.size());
  for (const auto& l : stallLines) details->push_back("stall: " + l);

  // Exits: a crash is a death by a signal nobody sent (SIGSEGV, SIGABRT, ...) or an exit
  // that no fault explains.
  std::map<std::string, std::map<std::string, long>> exitsByUnitKind;
  std::vector<std::string> crashLines;
  for (const auto& e : log.units) {
    // Exits at or after the end of the run are left out of both the table and the crash count.
    if (e.start || e.t >= log.end) continue;
    const std::string kind = e.unit.rfind("x-", 0) == 0 ? "X servers" : e.unit == "server" ? "server" : "clients";
    ++exitsByUnitKind[kind][Signal(e.code)];
    const int sig = e.code > 128 ? e.code - 128 : 0;
    // These are SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE and SIGSEGV. They count as a crash even
    // when a fault explains the exit.
    const bool crashSignal = sig == 4 || sig == 5 || sig == 6 || sig == 7 || sig == 8 || sig == 11;
    // Only the faults that end instances explain an exit, and only of what they end: the
    // server killed, the X server killed and the clients on it, the client whose folder
    // could not be read.
    std::string xserver;
    for (const auto& sc : log.screens) {
      if (sc.name == e.unit) xserver = sc.xserver;
    }
    bool explained = false;
    for (const auto& f : log.faults) {
      const double clear = f.clear > 0 ? f.clear : log.end;
      // For a fault from 60 to 65 s and a clearLimit of 10 s, exits from 59 to 75 s can be
      // explained by it.
      if (e.t < f.start - 1 || e.t > clear + options.clearLimit) continue;
      if ((f.kind == "server-kill" && e.unit == "server") ||
          (f.kind == "xkill" && (e.unit == f.target || xserver == f.target)) ||
          (f.kind == "folder" && e.unit == f.target)) {
        explained = true;
      }
    }
    // A crash signal inside an explaining fault is listed too, just without the words "during no
    // fault".
    if (crashSignal || !explained) {
      crashLines.push_back(e.unit + " ended with " + Signal(e.code) + " at +" + Fixed(e.t - log.begin, 1) + " s" +
                           (explained ? "" : ", during no fault"));
    }
  }
  verdict.crashes = static_cast<int>(crashLines.size());
  for (const auto& l : crashLines) details->push_back("crash: " + l);

  // Screens lost: not in step in the last seconds of the run.
  std::vector<std::string> lost;
  for (int s : clients) {
    // One moment in step during the last 3 s is enough to keep a screen, so a short lapse right at
    // the end does not lose it.
    const double from = log.end - 3;
    const double at = tl.firstInStep(s, from, log.end);
    if (std::isnan(at)) lost.push_back(log.screens[s].name);
  }
  verdict.screensLost = static_cast<int>(lost.size());
  for (const auto& l : lost) details->push_back("screen lost: " + l + " is not in step at the end of the run");

  // Colours: shown that no server sent, and shown from another sender (the forged server).
  double unsentSeconds = 0, foreignSeconds = 0, screenSeconds = 0;
  std::set<uint32_t> unsentColours;
  std::map<std::string, double> unsentDuring;
  for (int s : clients) {
    const auto& v = tl.samples(s);
    for (size_t i = 0; i < v.size(); ++i) {
      // A colour lasts until the next sample, and the last one until the end of the run. The part
      // outside the run is cut off below, and a sample that lies wholly outside adds 0.
      const double b = i + 1 < v.size() ? v[i + 1].t : log.end;
      const double d = std::max(0.0, std::min(b, log.end) - std::max(v[i].t, log.begin));
      screenSeconds += d;
      const Colour c = v[i].colour;
      // Serves as the list of expected colours. Their time is already in screenSeconds, so the
      // percentages are of all the screens' time. serverSent looks at the whole run, so a stale
      // colour is not counted as unsent.
      if (c == kGrey || c == kBlack || c.r < 0 || tl.serverSent(c)) continue;
      if (tl.otherSent(c)) {
        foreignSeconds += d;
        continue;
      }
      unsentSeconds += d;
      unsentColours.insert(c.key());
      std::string during = "calm";
      // There is no break, so when several faults cover the moment the last in the list gets the
      // time. A fault keeps its claim for 1 s after its clear.
      for (const auto& f : log.faults) {
        if (v[i].t >= f.start && v[i].t <= (f.clear > 0 ? f.clear : log.end) + 1) during = f.kind;
      }
      unsentDuring[during] += d;
    }
  }

  // Memory per instance: the longest life of each unit, from after its warm-up to its end.
  struct Growth {
    long first = 0, last = 0;
    double hours = 0;
  };
  std::map<std::string, Growth> growth;
  {
    // Keyed by process as well as unit, so that a restart begins a new life and the memory of two
    // processes is never compared.
    std::map<std::pair<std::string, long>, std::vector<const Rss*>> lives;
    for (const auto& r : log.rss) lives[{r.unit, r.pid}].push_back(&r);
    for (const auto& [key, v] : lives) {
      if (v.size() < 3) continue;
      const double span = v.back()->t - v.front()->t;
      // Warm-up is a quarter of the life but at most 30 s: a life of 60 s skips 15 s, one of 10
      // minutes skips 30 s.
      const double warm = v.front()->t + std::min(30.0, span / 4);
      const Rss* first = v.front();
      for (const Rss* r : v) {
        if (r->t >= warm) {
          first = r;
          break;
        }
      }
      Growth g{first->kb, v.back()->kb, (v.back()->t - first->t) / 3600.0};
      auto& best = growth[key.first];
      // The entry starts at 0 hours, so the longest measured stretch wins whatever the order of
      // the lives.
      if (g.hours > best.hours) best = g;
    }
  }

  // Console: standard error and output lines of every unit over the run.
  std::map<std::string, long> distinct;
  // Unit, then its lines of standard error and of standard output.
  std::vector<std::pair<std::string, std::pair<long, long>>> console;
  {
    std::ifstream in(tl.Room("dir") + "/units.tsv");
    std::string line;
    while (std::getline(in, line)) {
      // The name is the text before the first tab, or the whole line when there is none.
      const std::string unit = line.substr(0, line.find('\t'));
      if (unit.empty() || unit.rfind("x-", 0) == 0) continue;
      const std::string base = tl.Room("dir") + "/units/" + unit;
      // Only standard error is sorted into distinct lines, in one map shared by all units.
      const long err = CountLines(base + "/errors.log", &distinct);
      const long out = CountLines(base + "/console.log", nullptr);
      console.push_back({unit, {err, out}});
    }
  }

  md << "# Chaos soak\n\n";
  md << "Run of " << Fixed((log.end - log.begin) / 60, 1) << " minutes: " << clients.size() << " client screens, seed "
     << tl.Room("seed") << ", " << log.faults.size() << " faults; command: `" << Spaced(tl.Room("command")) << "`. "
     << "A screen is in step while it shows a colour the server sent within the last "
     << Fixed(options.stepWindow * 1000, 0) << " ms; a fault's time is from its clear (for faults that end "
     << "an instance: from the instance's window being back) until every screen is in step, read from the Xvfb "
     << "frame buffers 25 times a second.\n\n";
  md << "| Verdict | |\n|---|---|\n";
  md << "| stalls | " << verdict.stalls << " |\n| crashes | " << verdict.crashes << " |\n| screens lost | "
     << verdict.screensLost << " |\n| faults not cleared within " << Fixed(options.clearLimit, 0) << " s | "
     << verdict.notCleared << " |\n| result | " << (verdict.passed() ? "passed" : "FAILED") << " |\n\n";

  md << "## Faults\n\n";
  md << "| Fault | Times | Median (s) | p99 (s) | Max (s) | Not cleared | Within 0.25 s | On the bridge during the fault |\n";
  md << "|---|---|---|---|---|---|---|---|\n";
  std::vector<std::string> kinds;
  for (const auto& o : occurrences) {
    if (std::find(kinds.begin(), kinds.end(), o.fault->kind) == kinds.end()) kinds.push_back(o.fault->kind);
  }
  std::sort(kinds.begin(), kinds.end());
  for (const auto& kind : kinds) {
    std::vector<double> v;
    int notCleared = 0, within = 0, n = 0;
    BridgeSecond sum;
    long seconds = 0, latencySeconds = 0;
    double latency = 0;
    for (const auto& o : occurrences) {
      if (o.fault->kind != kind) continue;
      ++n;
      if (o.cleared) {
        // Median, p99 and maximum are taken over cleared faults only; the rest appear in their own
        // column. "Within" is still given out of all n.
        v.push_back(o.recovery);
        if (o.recovery <= 0.25) ++within;
      } else {
        ++notCleared;
      }
      const double clear = o.fault->clear > 0 ? o.fault->clear : log.end;
      for (const auto& b : log.bridge) {
        // For a fault from 30 to 34 s this takes rows stamped 29.5 to 33.5.
        if (b.t >= o.fault->start - 0.5 && b.t + 0.5 <= clear) {
          sum.records += b.records;
          sum.gaps += b.gaps;
          sum.backwards += b.backwards;
          sum.duplicates += b.duplicates;
          sum.others += b.others;
          sum.junk += b.junk;
          // A negative latency means that the second has none, so the mean needs its own divisor.
          if (b.latencyMs >= 0) {
            latency += b.latencyMs;
            ++latencySeconds;
          }
          ++seconds;
        }
      }
    }
    std::string bridge = "-";
    if (seconds > 0) {
      // Each matching row counts as one second, so dividing the sums by the number of rows gives
      // rates. The casts keep the fractions that integer division would drop.
      bridge = Fixed(double(sum.records) / seconds, 0) + " records/s, " + Fixed(double(sum.gaps) / seconds, 1) +
               " gaps/s, " + Fixed(double(sum.backwards) / seconds, 1) + " reordered/s, " +
               Fixed(double(sum.duplicates) / seconds, 1) + " duplicated/s";
      if (latencySeconds) bridge += ", " + Fixed(latency / latencySeconds, 0) + " ms from the server";
      if (sum.others) bridge += ", " + Fixed(double(sum.others) / seconds, 0) + " foreign records/s";
      if (sum.junk) bridge += ", " + Fixed(double(sum.junk) / seconds, 0) + " junk/s";
    }
    md << "| " << kind << " | " << n << " | " << Seconds(Quantile(v, 0.5)) << " | " << Seconds(Quantile(v, 0.99))
       << " | " << Seconds(v.empty() ? NAN : *std::max_element(v.begin(), v.end())) << " | " << notCleared << " | "
       << within << " of " << n << " | " << bridge << " |\n";
  }
  md << "\n";

  // During a junk flood on the data port: how much of the server's stream clients still apply.
  {
    std::vector<std::string> lines;
    for (const auto& o : occurrences) {
      if (o.fault->kind != "junk-data" || o.fault->clear == 0) continue;
      // The first half second of the flood is skipped.
      const double a = o.fault->start + 0.5, b = o.fault->clear;
      std::map<std::string, std::pair<double, int>> rps;
      for (const auto& r : log.reports) {
        if (r.t >= a && r.t <= b) {
          // Sum and count of the reported rates by name. Every report with the server's role goes
          // under the one key "server", whatever its name.
          rps[r.role == "server" ? std::string("server") : r.name].first += r.rps;
          rps[r.role == "server" ? std::string("server") : r.name].second += 1;
        }
      }
      if (!rps.count("server")) continue;
      const double server = rps["server"].first / rps["server"].second;
      double worst = 1e9;
      std::string who;
      for (const auto& [name, p] : rps) {
        if (name == "server") continue;
        // A client averaging 45 records/s against a server's 60 gives 0.75. The divisor is held to
        // at least 1 so that a nearly silent server cannot blow the ratio up.
        const double ratio = p.first / p.second / std::max(1.0, server);
        if (ratio < worst) {
          worst = ratio;
          who = name;
        }
      }
      // Empty when no client reported during the flood, and then there is no ratio to show.
      if (!who.empty()) {
        lines.push_back("at +" + Fixed(o.fault->start - log.begin, 0) + " s: the server sent " + Fixed(server, 1) +
                        " records/s; the slowest client (" + who + ") applied " + Fixed(worst, 2) + " of them");
      }
    }
    if (!lines.empty()) {
      md << "During the junk floods on the data port (1,000 datagrams a second, empty or longer than a record), "
            "from the status reports:\n\n";
      for (const auto& l : lines) md << "- " << l << "\n";
      md << "\n";
    }
  }

  md << "## Every fault\n\n| # | Fault | Target | At (s) | Held (s) | Time to every screen (s) | Slowest |\n"
     << "|---|---|---|---|---|---|---|\n";
  for (size_t i = 0; i < occurrences.size(); ++i) {
    const auto& o = occurrences[i];
    md << "| " << i + 1 << " | " << o.fault->kind << " | " << o.fault->target << " | "
       << Fixed(o.fault->start - log.begin, 1) << " | "
       << (o.fault->clear > 0 ? Fixed(o.fault->clear - o.fault->start, 1) : "-") << " | "
       << (o.cleared ? Fixed(o.recovery, 2) : "not cleared") << " | " << o.slowest << " |\n";
  }
  md << "\n";

  md << "## Colours, stalls, exits\n\n";
  md << "- Colours shown that no server sent: " << unsentColours.size() << " distinct, "
     << Fixed(100 * unsentSeconds / std::max(1e-9, screenSeconds), 3) << " % of the screens' time";
  if (!unsentDuring.empty()) {
    md << " (";
    bool first = true;
    for (const auto& [k, d] : unsentDuring) {
      md << (first ? "" : ", ") << k << ": " << Fixed(d, 2) << " s";
      first = false;
    }
    md << ")";
  }
  md << ".\n- Colours of other senders (the forged server, junk of 1 to 16 bytes) shown: "
     << Fixed(100 * foreignSeconds / std::max(1e-9, screenSeconds), 3) << " % of the screens' time.\n";
  md << "- Pixel reads through X against the frame buffer: " << log.xcheckSame << " the same, " << log.xcheckDiffer
     << " different, " << log.xcheckUnreachable << " with the X server away.\n";
  md << "- Stalls: " << stallLines.size() << (stallLines.empty() ? "" : ":") << "\n";
  for (const auto& l : stallLines) md << "  - " << l << "\n";
  md << "- Crashes: " << crashLines.size() << (crashLines.empty() ? "" : ":") << "\n";
  for (const auto& l : crashLines) md << "  - " << l << "\n";
  md << "- Screens lost: " << lost.size();
  for (const auto& l : lost) md << " " << l;
  md << "\n\n| Exits by status | |\n|---|---|\n";
  for (const auto& [kind, m] : exitsByUnitKind) {
    std::string text;
    for (const auto& [status, count] : m) text += (text.empty() ? "" : ", ") + status + ": " + std::to_string(count);
    md << "| " << kind << " | " << text << " |\n";
  }
  md << "\n## Memory and console\n\n| Instance | VmRSS after warm-up (kB) | At the end (kB) | Growth (kB) | "
        "Growth per hour (kB) | Standard error lines (per hour) | Standard output lines (per hour) |\n"
     << "|---|---|---|---|---|---|---|\n";
  long maxGrowth = 0;
  std::string maxWho;
  // The rows come from the console list, so a unit absent from units.tsv gets no row and cannot be
  // the largest growth either.
  for (const auto& [unit, c] : console) {
    const auto it = growth.find(unit);
    md << "| " << unit << " | ";
    if (it != growth.end()) {
      const Growth& g = it->second;
      // Below 0.01 hours, which is 36 s, the hourly figure is left out, since so short a stretch
      // would be scaled up too far.
      md << g.first << " | " << g.last << " | " << g.last - g.first << " | "
         << (g.hours > 0.01 ? Fixed((g.last - g.first) / g.hours, 0) : "-") << " | ";
      // Starting from 0, a unit that shrank or stayed level is never named.
      if (g.last - g.first > maxGrowth) {
        maxGrowth = g.last - g.first;
        maxWho = unit;
      }
    } else {
      md << "- | - | - | - | ";
    }
    // These rates are per hour of the whole run, not of the unit's own life.
    md << c.first << " (" << Fixed(c.first / hours, 0) << ") | " << c.second << " (" << Fixed(c.second / hours, 0)
       << ") |\n";
  }
  md << "\nLargest growth: " << maxGrowth << " kB (" << (maxWho.empty() ? "-" : maxWho) << ").\n\n";
  std::vector<std::pair<long, std::string>> top;
  for (const auto& [line, n] : distinct) top.push_back({n, line});
  // Sorting through reverse iterators puts the largest count first, with ties in reverse order of
  // their text.
  std::sort(top.rbegin(), top.rend());
  md << "Standard error, every distinct line (numbers as N) over all instances:\n\n| Lines | Text |\n|---|---|\n";
  // The table ends after 40 rows.
  for (size_t i = 0; i < top.size() && i < 40; ++i) {
    std::string text = top[i].second;
    // A bar inside the text would end the Markdown cell early.
    std::replace(text.begin(), text.end(), '|', '/');
    md << "| " << top[i].first << " | " << text << " |\n";
  }
  *markdown = md.str();
  return verdict;
}

}  // namespace clchaos
