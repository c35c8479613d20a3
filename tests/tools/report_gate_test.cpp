// What stands between a hostile network and the monitor's screens: texts made plain, the
// per-source bound, and the page's guards (its embedded data, the Host it answers to, the
// limits it reads).
#include "report_gate.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "screen_web.h"

namespace {

TEST(ShownText, DropsControlsAndMendsWhatIsNoUtf8) {
  struct Case {
    std::string given, shown;
  } cases[] = {
      {"screen-1", "screen-1"},
      {"\x1b[2J\x1b]0;evil\x07title", "[2J]0;eviltitle"},
      {"row\rflag: forged\n", "rowflag: forged"},
      {std::string("nul\0here", 8), "nulhere"},
      {"del\x7f", "del"},
      {"c1 \xC2\x9B" "31m \xC2\x80\xC2\x9F", "c1 31m "},
      // Only the two-byte forms of U+0080 to U+009F: U+00A0 and up stay.
      {"\xC2\xA0\xC2\xBF \xC3\x89 \xE2\x82\xAC \xF0\x9F\x8E\xA8", "\xC2\xA0\xC2\xBF \xC3\x89 \xE2\x82\xAC \xF0\x9F\x8E\xA8"},
      // A bare C1 byte, a cut sequence, an overlong ESC, a surrogate: U+FFFD each, never the byte.
      {"a\x9B" "b", "a\xEF\xBF\xBD" "b"},
      {"cut\xE2\x82", "cut\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xC0\x9B", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"<!--<script>", "<!--<script>"},
  };
  for (const Case& c : cases) EXPECT_EQ(clmonitor::ShownText(c.given), c.shown) << c.given;
}

// 40 at once and 10 a second, as the README says.
TEST(ReportGate, TakesABurstThenTheSteadyRateOfEachSourceAlone) {
  clmonitor::ReportGate gate;
  int taken = 0;
  for (int i = 0; i < 1000; ++i) taken += gate.admit("10.0.0.9", 5000, 1.0);
  EXPECT_EQ(taken, 40);
  // Another source, and another port of the same address, are not held back by the flood.
  EXPECT_TRUE(gate.admit("10.0.0.3", 40000, 1.0));
  EXPECT_TRUE(gate.admit("10.0.0.9", 5001, 1.0));
  // A second later the flood gets its rate's worth again, and no more.
  taken = 0;
  for (int i = 0; i < 1000; ++i) taken += gate.admit("10.0.0.9", 5000, 2.0);
  EXPECT_EQ(taken, 10);
  EXPECT_EQ(gate.dropped(), 2000u - 40 - 10);
  // A screen that reports five times a second for a minute loses nothing.
  taken = 0;
  for (int i = 0; i < 300; ++i) taken += gate.admit("10.0.0.4", 40001, 3.0 + i * 0.2);
  EXPECT_EQ(taken, 300);
}

TEST(ReportGate, SourcesBeyondItsBoundWaitWhileEveryOneIsBusy) {
  clmonitor::ReportGate gate;
  // Every source spends its whole burst at once: none is calm enough to be forgotten.
  for (size_t s = 0; s < clmonitor::ReportGate::kMaxSources; ++s) {
    for (int i = 0; i < 40; ++i) gate.admit("10.1.0.1", static_cast<int>(s + 1), 0.0);
  }
  EXPECT_FALSE(gate.admit("10.2.0.1", 1, 0.0));
  // Once they calm down, a newcomer takes the place of one of them.
  EXPECT_TRUE(gate.admit("10.2.0.1", 1, 10.0));
}

TEST(ScreenPageData, EmbeddedJsonHoldsNoMarkupAndReadsBackTheSame) {
  const nlohmann::json doc = {{"name", "<!--<script>"}, {"detail", "</script><b>&amp;"}};
  const std::string safe = clmonitor::ForScript(doc.dump());
  EXPECT_EQ(safe.find('<'), std::string::npos) << safe;
  EXPECT_EQ(safe.find('>'), std::string::npos) << safe;
  EXPECT_EQ(safe.find('&'), std::string::npos) << safe;
  EXPECT_EQ(nlohmann::json::parse(safe), doc);
}

TEST(ScreenPageHost, OnlyLoopbackNamesAndAddresses) {
  struct Case {
    const char* host;
    bool loopback;
  } cases[] = {
      {"127.0.0.1", true},        {"127.0.0.1:8080", true},  {"localhost", true},
      {"LocalHost:80", true},     {"localhost.", true},      {"screens.localhost", true},
      {"127.1.2.3", true},        {"[::1]:8080", true},      {"[::1]", true},
      {"evil.example", false},    {"evil.example:8080", false}, {"localhost.evil.example", false},
      {"evillocalhost", false},   {"127.0.0.1.evil.example", false}, {"10.0.0.1", false},
      {"128.0.0.1", false},       {"2130706433", false},     {"127.0.0.1:80x", false},
      {"[::2]", false},           {"[::1]x", false},         {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(clmonitor::IsLoopbackHost(c.host), c.loopback) << c.host;
}

TEST(ScreenPageLimits, ReadFromTextOrRefused) {
  clmonitor::WebLimits limits;
  EXPECT_TRUE(limits.read(nullptr));
  EXPECT_TRUE(limits.read(""));
  EXPECT_EQ(limits.connections, 128);
  EXPECT_GT(limits.connections, limits.streams);
  EXPECT_TRUE(limits.read("connections=16,streams=4,head=2"));
  EXPECT_EQ(limits.connections, 16);
  EXPECT_EQ(limits.streams, 4);
  EXPECT_EQ(limits.headSeconds, 2);
  for (const char* bad : {"connections=4,streams=4", "streams=x", "head=0", "width=3", "connections"}) {
    clmonitor::WebLimits l;
    EXPECT_FALSE(l.read(bad)) << bad;
  }
}

}  // namespace
