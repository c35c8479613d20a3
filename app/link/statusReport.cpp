/*
 * Turns a Report into a JSON datagram and back. EncodeReport and EncodeKeyedReport both go through
 * EncodeWithin, which has Build lay out the members with ever shorter texts until the JSON fits a
 * byte budget; the keyed form then appends a NUL and a tag over the text. A reader with the key
 * calls OpenKeyedReport to check that trailer; DecodeReport works with or without that step,
 * parsing up to the first NUL. It fills a local Report through small typed readers and hands it
 * over only once every member has passed. No state is kept between calls.
 */
#include "statusReport.h"

#include "linkKey.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>
#include <limits>

namespace clstatus {

namespace {

using json = nlohmann::json;

// The order must match enum State: StateName uses the enum value as an index here, and
// StateFromName turns the index found back into a State. A state added to the enum needs its name
// at the same position.
constexpr const char* kStateNames[] = {"sending",        "send-failing", "following",   "no-record", "never-received",
                                       "cannot-join",    "asleep",       "standing-by", "stopped"};

// The texts end up on terminals and pages: control characters (C0, DEL, and C1 in its
// two-byte UTF-8 form) are dropped, so a name cannot move a cursor or fake a line.
std::string Printable(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Plain char may be signed; without the cast a byte such as 0xC2 would be negative, count as
    // below 0x20 and be dropped.
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) continue;
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      ++i;
      continue;
    }
    out += text[i];
  }
  return out;
}

// Cuts `text` to at most `limit` bytes without splitting a UTF-8 sequence: continuation
// bytes (10xxxxxx) at the cut are dropped with the byte that leads them.
std::string Cut(const std::string& raw, std::size_t limit) {
  // Control characters go before the length is measured, so they use up none of the limit.
  const std::string text = Printable(raw);
  if (text.size() <= limit) return text;
  // text[end] is the first byte left out. For 61 C3 A9 and a limit of 2 that is A9, a continuation
  // byte, so end steps back to 1, where C3 leads, and only 61 remains.
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// JSON has no infinity or NaN; a figure that is neither finite nor sane reads as 0.
double Finite(double value) { return std::isfinite(value) ? value : 0.0; }

// One decimal is what a person reads off a rate or an age.
double Tenths(double value) { return std::round(Finite(value) * 10.0) / 10.0; }

// In the order written, so that "colourlink-status" comes first as the format says.
nlohmann::ordered_json Build(const Report& r, std::size_t textLimit, std::size_t problemLimit) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["colourlink-status"] = r.format;
  // The smaller limit wins: a textLimit of 160 or 80 leaves the name its 64 bytes, and only 40 and
  // below shorten it, while the detail already shrinks at 80.
  j["name"] = Cut(r.name, std::min(kMaxNameBytes, textLimit));
  j["id"] = Cut(r.instanceId, kMaxShortTextBytes);
  j["started"] = r.startedAt;
  j["address"] = Cut(r.address, kMaxShortTextBytes);
  j["version"] = Cut(r.programVersion, kMaxShortTextBytes);
  j["platform"] = Cut(r.platform, kMaxShortTextBytes);
  j["role"] = r.server ? "server" : "client";
  j["backup"] = r.backup;
  j["group"] = Cut(r.group, kMaxShortTextBytes);
  j["port"] = r.port;
  j["interface"] = Cut(r.interfaceText, kMaxShortTextBytes);
  j["state"] = StateName(r.state);
  j["detail"] = Cut(r.detail, std::min(kMaxDetailBytes, textLimit));
  nlohmann::ordered_json problems = nlohmann::ordered_json::array();
  // A limit of 0 gives an empty array, not a list of empty strings. The count is capped because
  // DecodeReport refuses a report with more than kMaxProblems.
  if (problemLimit > 0) {
    for (std::size_t i = 0; i < r.problems.size() && i < kMaxProblems; ++i) {
      problems.push_back(Cut(r.problems[i], std::min(kMaxProblemBytes, problemLimit)));
    }
  }
  j["problems"] = problems;
  j["silent"] = Tenths(r.silentSeconds);
  // Null stands for "no record yet"; DecodeReport treats it like a missing member, so hasColour
  // stays false on the far side. The counter works the same way.
  if (r.hasColour) {
    j["colour"] = {r.red, r.green, r.blue};
  } else {
    j["colour"] = nullptr;
  }
  if (r.hasCounter) {
    j["counter"] = r.counter;
  } else {
    j["counter"] = nullptr;
  }
  j["fps"] = Tenths(r.framesPerSecond);
  j["rps"] = Tenths(r.recordsPerSecond);
  j["lost"] = r.recordsLost;
  j["senders"] = r.senders;
  j["fullscreen"] = r.fullscreen;
  j["uptime"] = Tenths(r.uptimeSeconds);
  j["seq"] = r.sequence;
  return j;
}

// Reads a whole number within low to high; *out is written only on success. A value with a
// fraction part, even 5.0, is not an integer to the parser and is refused.
template <typename T>
bool Integer(const json& j, const char* key, T low, T high, T* out) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_number_integer()) return false;
  // The parser stores numbers without a minus sign as unsigned. Comparing them as uint64_t keeps a
  // value above the int64_t range from wrapping to a negative one; for a port, 70000 fails here
  // and -1 fails in the signed branch below.
  if (it->is_number_unsigned()) {
    auto v = it->get<uint64_t>();
    if (v > static_cast<uint64_t>(high)) return false;
    if (low >= 0 && v < static_cast<uint64_t>(low)) return false;
    *out = static_cast<T>(v);
    return true;
  }
  auto v = it->get<int64_t>();
  if (v < static_cast<int64_t>(low) || v > static_cast<int64_t>(high)) return false;
  *out = static_cast<T>(v);
  return true;
}

bool Text(const json& j, const char* key, std::string* out) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_string()) return false;
  *out = it->get<std::string>();
  return true;
}

// *out is written before the sign is checked, so it may hold a negative value when this returns
// false. The caller must then discard it, as DecodeReport does with its local Report.
bool Number(const json& j, const char* key, double* out) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_number()) return false;
  *out = it->get<double>();
  return std::isfinite(*out) && *out >= 0;
}

bool Flag(const json& j, const char* key, bool* out) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_boolean()) return false;
  *out = it->get<bool>();
  return true;
}

}  // namespace

const char* StateName(State state) { return kStateNames[static_cast<int>(state)]; }

// The match is exact, case included. An unknown name leaves *out alone and makes DecodeReport
// refuse the whole report.
bool StateFromName(const std::string& name, State* out) {
  for (int i = 0; i < static_cast<int>(sizeof kStateNames / sizeof kStateNames[0]); ++i) {
    if (name == kStateNames[i]) {
      *out = static_cast<State>(i);
      return true;
    }
  }
  return false;
}

// CL_OS is a macro so that the compiler can join two adjacent literals: "linux" and "-aarch64"
// become one constant string, with nothing to build or free at run time.
const char* ThisPlatform() {
#if defined(_WIN32)
#define CL_OS "windows"
#elif defined(__APPLE__)
#define CL_OS "macos"
#else
#define CL_OS "linux"
#endif
#if defined(__x86_64__) || defined(_M_X64)
  return CL_OS "-x86_64";
#elif defined(__aarch64__)
  return CL_OS "-aarch64";
#elif defined(__arm__)
  return CL_OS "-armhf";
#elif defined(__i386__)
  return CL_OS "-i386";
#elif defined(__s390x__)
  return CL_OS "-s390x";
#else
  return CL_OS "-other";
#endif
#undef CL_OS
}

namespace {

std::string EncodeWithin(const Report& report, std::size_t budget) {
  // The fixed members take about 480 bytes at most; the name, the detail and the problems
  // give way if a report of long texts would not fit.
  struct Limits {
    std::size_t text, problem;
  };
  // In numbers, the text and problem limits run 160/240, 160/160, 160/120, 160/80, 80/80, 40/40,
  // 20/20 and 0/0.
  static const Limits kSteps[] = {{kMaxDetailBytes, kMaxProblemBytes},
                                  {kMaxDetailBytes, kMaxProblemBytes * 2 / 3},
                                  {kMaxDetailBytes, kMaxProblemBytes / 2},
                                  {kMaxDetailBytes, kMaxProblemBytes / 3},
                                  {kMaxDetailBytes / 2, kMaxProblemBytes / 3},
                                  {kMaxDetailBytes / 4, kMaxProblemBytes / 6},
                                  {kMaxDetailBytes / 8, kMaxProblemBytes / 12},
                                  {0, 0}};
  std::string text;
  for (const Limits& step : kSteps) {
    // The size is measured on the finished JSON because the cuts count raw bytes: a quote or
    // backslash takes two bytes once escaped, and an ill-formed byte becomes the three bytes of
    // U+FFFD.
    text = Build(report, step.text, step.problem).dump(-1, ' ', false, json::error_handler_t::replace);
    if (text.size() <= budget) break;
  }
  return text;
}

}  // namespace

std::string EncodeReport(const Report& report) { return EncodeWithin(report, kMaxReportBytes); }

std::string EncodeKeyedReport(const Report& report, const clkey::Key& key) {
  static_assert(kKeyedTrailerBytes == 1 + clkey::kReportTagBytes, "the trailer is a NUL and the tag");
  // The trailer's 33 bytes come off the budget first, leaving 991 for the JSON, so text and
  // trailer together stay within the same limit as a plain report.
  std::string text = EncodeWithin(report, kMaxReportBytes - kKeyedTrailerBytes);
  const std::size_t length = text.size();
  // The string grows before any pointer into it is taken, since growing may move its buffer. With
  // 500 bytes of JSON, the NUL lands at 500 and the tag fills 501 to 532.
  text.resize(length + kKeyedTrailerBytes);
  text[length] = '\0';
  clkey::TagReport(key, reinterpret_cast<const unsigned char*>(text.data()), length,
                   reinterpret_cast<unsigned char*>(&text[length + 1]));
  return text;
}

KeyedRefusal OpenKeyedReport(const clkey::Key& key, const char* data, std::size_t length, std::size_t* textLength) {
  // This must come before the subtraction below, which would wrap round for a length under 33.
  // Exactly 33 is refused too, as it would leave no text.
  if (length <= kKeyedTrailerBytes || length > kMaxReportBytes) return KeyedRefusal::notKeyed;
  const std::size_t text = length - kKeyedTrailerBytes;
  // The NUL is looked for at a fixed distance from the end: in 533 bytes it must be at 500. Only
  // then is the key used, so a plain report is told apart from one with a wrong tag.
  if (data[text] != '\0') return KeyedRefusal::notKeyed;
  const auto* bytes = reinterpret_cast<const unsigned char*>(data);
  if (!clkey::ReportTagRight(key, bytes, text, bytes + text + 1)) return KeyedRefusal::badTag;
  *textLength = text;
  return KeyedRefusal::none;
}

bool DecodeReport(const char* data, std::size_t length, Report* out, Refusal* why) {
  auto refuse = [&](Refusal r) {
    if (why) *why = r;
    return false;
  };
  // The limit applies to the whole datagram, trailer included, before the text is cut at the NUL.
  if (length > kMaxReportBytes) return refuse(Refusal::tooLong);
  // An empty datagram may come with no buffer at all.
  if (const void* nul = length > 0 ? std::memchr(data, 0, length) : nullptr) length = static_cast<std::size_t>(static_cast<const char*>(nul) - data);
  // The last argument turns exceptions off; text that is not JSON comes back as a discarded value
  // instead.
  json j = json::parse(data, data + length, nullptr, false);
  if (j.is_discarded()) return refuse(Refusal::notJson);
  if (!j.is_object()) return refuse(Refusal::notReport);
  // Members go into a local Report, so a refusal halfway through leaves *out as it was.
  Report r;
  if (!Integer(j, "colourlink-status", 1, std::numeric_limits<int>::max(), &r.format))
    return refuse(Refusal::notReport);

  std::string role, state;
  bool ok = Text(j, "name", &r.name) && Text(j, "role", &role) && Text(j, "state", &state) &&
            Text(j, "group", &r.group) && Integer(j, "port", 0, 65535, &r.port) &&
            (role == "server" || role == "client") && StateFromName(state, &r.state);
  if (!ok) return refuse(Refusal::badMember);
  r.server = role == "server";

  // The rest is optional: a member missing or null keeps its default; one present with the
  // wrong type refuses the report, as a sender that writes it wrong may write the rest wrong.
  auto optional = [&](const char* key, auto&& read) {
    // read runs only for a member that is present and not null, which is also why the lambdas
    // below can use j[key] without inserting a new member.
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return true;
    return static_cast<bool>(read());
  };
  ok = optional("id", [&] { return Text(j, "id", &r.instanceId); }) &&
       optional("started", [&] {
         // The type is named because the literal 0 would deduce int for T and clash with the
         // int64_t limit.
         return Integer<int64_t>(j, "started", 0, std::numeric_limits<int64_t>::max(), &r.startedAt);
       }) &&
       optional("backup", [&] { return Flag(j, "backup", &r.backup); }) &&
       optional("problems", [&] {
         const json& p = j["problems"];
         if (!p.is_array() || p.size() > kMaxProblems) return false;
         for (const json& line : p) {
           if (!line.is_string()) return false;
           r.problems.push_back(line.get<std::string>());
         }
         return true;
       }) &&
       optional("address", [&] { return Text(j, "address", &r.address); }) &&
       optional("version", [&] { return Text(j, "version", &r.programVersion); }) &&
       optional("platform", [&] { return Text(j, "platform", &r.platform); }) &&
       optional("interface", [&] { return Text(j, "interface", &r.interfaceText); }) &&
       optional("detail", [&] { return Text(j, "detail", &r.detail); }) &&
       optional("silent", [&] { return Number(j, "silent", &r.silentSeconds); }) &&
       optional("fps", [&] { return Number(j, "fps", &r.framesPerSecond); }) &&
       optional("rps", [&] { return Number(j, "rps", &r.recordsPerSecond); }) &&
       optional("uptime", [&] { return Number(j, "uptime", &r.uptimeSeconds); }) &&
       optional("lost", [&] {
         return Integer<uint64_t>(j, "lost", 0, std::numeric_limits<uint64_t>::max(),
                                  &r.recordsLost);
       }) &&
       optional("senders",
                [&] { return Integer(j, "senders", 0, std::numeric_limits<int>::max(), &r.senders); }) &&
       optional("seq", [&] {
         return Integer<uint32_t>(j, "seq", 0, std::numeric_limits<uint32_t>::max(), &r.sequence);
       }) &&
       optional("fullscreen", [&] { return Flag(j, "fullscreen", &r.fullscreen); }) &&
       optional("counter", [&] {
         r.hasCounter = Integer<uint32_t>(j, "counter", 0, std::numeric_limits<uint32_t>::max(),
                                          &r.counter);
         return r.hasCounter;
       }) &&
       optional("colour", [&] {
         const json& c = j["colour"];
         if (!c.is_array() || c.size() != 3) return false;
         int32_t rgb[3];
         for (int i = 0; i < 3; ++i) {
           if (!c[i].is_number_integer()) return false;
           // Each component is checked against the int32_t range before the cast, unsigned ones
           // apart so that huge values cannot wrap. Values outside 0 to 255 are taken: [-5, 300,
           // 0] is a valid colour.
           if (c[i].is_number_unsigned()) {
             if (c[i].get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
               return false;
           } else {
             auto v = c[i].get<int64_t>();
             if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
               return false;
           }
           rgb[i] = static_cast<int32_t>(c[i].get<int64_t>());
         }
         r.red = rgb[0];
         r.green = rgb[1];
         r.blue = rgb[2];
         r.hasColour = true;
         return true;
       });
  if (!ok) return refuse(Refusal::badMember);
  if (why) *why = Refusal::none;
  *out = std::move(r);
  return true;
}

}  // namespace clstatus
