// The screen table fed report sequences at chosen times: rows, states, flags in their
// exact words, the bound, and the datagrams it ignores.
#include "screen_table.h"

#include "screen_admission.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <vector>

#include "room_file.h"

namespace {

using clmonitor::ScreenTable;
using clstatus::Report;
using clstatus::State;

// One report of the scripted sequences. The time is handed to the table with the datagram, so
// silences of seconds or minutes are tested without waiting.
struct Sent {
  double at;             // the table's clock
  std::string name;
  bool server;
  int port;              // the port it is configured for
  int sourcePort;        // where its reports come from
  int64_t counter;       // -1: none yet
  State state;
};

Report Make(const Sent& s) {
  Report r;
  r.name = s.name;
  r.server = s.server;
  r.group = "239.255.76.67";
  r.port = s.port;
  r.state = s.state;
  r.framesPerSecond = 60;
  // At 60 records a second the lags in the flag texts can be worked out by hand: 90 records are
  // 1.5 s.
  r.recordsPerSecond = s.server ? 60 : 0;
  // Without a counter the colour stays unset as well, as for a screen that has not received a
  // record. Sent holds the counter in 64 bits so that -1 can mean none while 0xFFFFFFF0, close to
  // the wrap, is still an ordinary value.
  if (s.counter >= 0) {
    r.hasCounter = true;
    r.counter = static_cast<uint32_t>(s.counter);
    r.hasColour = true;
    // 200 is 0xc8 and 13 is 0x0d. Green keeps the default of Report, which gives the #c8000d the
    // tests below expect.
    r.red = 200;
    r.blue = 13;
  }
  return r;
}

// Goes through encoding and add(), as a datagram from the network would, instead of filling rows
// directly. The address is the same for each report, so rows are told apart by name and source
// port. Reports are added in the order of the vector, whatever their times.
void Feed(ScreenTable* table, const std::vector<Sent>& sent) {
  for (const Sent& s : sent) {
    const std::string datagram = clstatus::EncodeReport(Make(s));
    table->add("10.0.0.1", s.sourcePort, datagram.data(), datagram.size(), s.at);
  }
}

// Keeps the order in which the table gives its flags, so comparing with a vector checks the order
// as well as the words.
std::vector<std::string> FlagTexts(const ScreenTable& table, double now) {
  std::vector<std::string> texts;
  for (const auto& flag : table.flags(now)) texts.push_back(flag.text);
  return texts;
}

const State kSending = State::sending, kFollowing = State::following;

struct FlagCase {
  const char* what;
  std::vector<Sent> sent;
  double now;
  std::vector<std::string> flags;
};

class ScreenFlags : public testing::TestWithParam<FlagCase> {};

// The table's clock at the time of asking is separate from the times of the reports, so a case can
// let silence pass after its last report.
TEST_P(ScreenFlags, AreSaidInTheseWords) {
  ScreenTable table;
  Feed(&table, GetParam().sent);
  EXPECT_EQ(FlagTexts(table, GetParam().now), GetParam().flags);
}

// Lag is measured after taking the server's counter back to the moment of the client's report: 620
// less 30 is 590, which is 90 past 500, or 1.5 s. In the next case 590 less 54 is 536, a lag of 36
// records or 0.6 s, too little for a flag. Across the wrap, 100 minus 0xFFFFFFF0 in 32 bits is
// 116. Silence is cut to whole seconds, so 5.5 s reads as 5. A server silent for 4 s no longer
// counts as one of two servers.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScreenFlags,
    testing::Values(
        FlagCase{"all in step",
                 {{0.0, "server", true, 20290, 1, 600, kSending}, {0.5, "screen-1", false, 20290, 2, 620, kFollowing}},
                 1.0,
                 {}},
        FlagCase{"another port",
                 {{0.0, "server", true, 20290, 1, 600, kSending},
                  {0.1, "screen-3", false, 20291, 3, -1, State::neverReceived}},
                 1.0,
                 {"screen-3 listens on 239.255.76.67:20291; the server sends to 239.255.76.67:20290"}},
        // The server's counter 0.5 s after the client reported is taken back by 30 records.
        FlagCase{"a second and a half behind",
                 {{0.0, "screen-2", false, 20290, 2, 500, kFollowing}, {0.5, "server", true, 20290, 1, 620, kSending}},
                 1.0,
                 {"screen-2 is 90 records (1.5 s) behind the server"}},
        FlagCase{"less than a second behind, reported apart",
                 {{0.0, "screen-2", false, 20290, 2, 500, kFollowing}, {0.9, "server", true, 20290, 1, 590, kSending}},
                 1.0,
                 {}},
        FlagCase{"behind across the counter's wrap",
                 {{0.0, "server", true, 20290, 1, 100, kSending}, {0.0, "screen-2", false, 20290, 2, 0xFFFFFFF0, kFollowing}},
                 0.5,
                 {"screen-2 is 116 records (1.9 s) behind the server"}},
        FlagCase{"not heard for 3 s",
                 {{0.0, "screen-4", false, 20290, 4, 10, kFollowing}, {4.0, "server", true, 20290, 1, 300, kSending}},
                 5.5,
                 {"screen-4 not heard for 5 s"}},
        FlagCase{"two servers, and no other flag without one server",
                 {{0.0, "server-a", true, 20290, 1, 10, kSending},
                  {0.1, "server-b", true, 20290, 5, 900, kSending},
                  {0.2, "screen-3", false, 20291, 3, 5, kFollowing}},
                 1.0,
                 {"2 servers report: server-a (10.0.0.1:1), server-b (10.0.0.1:5); clients follow both"}},
        FlagCase{"a silent server is no second one",
                 {{0.0, "server-a", true, 20290, 1, 10, kSending}, {3.5, "server-b", true, 20290, 5, 900, kSending}},
                 4.0,
                 {"server-a not heard for 4 s"}}),
    [](const testing::TestParamInfo<FlagCase>& info) {
      std::string name;
      // Test names may hold letters, digits and underscores, so each other character of the
      // description becomes an underscore; descriptions must still differ after that. The cast
      // matters because isalnum is undefined for a negative char.
      for (const char* c = info.param.what; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
      return name;
    });

TEST(ScreenTable, KeysRowsByNameAndSourceAndKeepsTheLastReport) {
  ScreenTable table;
  Feed(&table, {{0.0, "screen-1", false, 20290, 7, -1, State::neverReceived},
                {0.5, "screen-1", false, 20290, 7, 40, kFollowing},
                {0.6, "screen-1", false, 20290, 8, 41, kFollowing},
                {0.7, "server", true, 20290, 1, 42, kSending}});
  const auto rows = table.rows();
  // Four reports make three rows: the two from source port 7 share one, while port 8 makes a
  // second row for the same name. The assertion guards the indexing below.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0]->key.port, 7);
  EXPECT_EQ(rows[0]->reports, 2u);
  EXPECT_EQ(rows[0]->report.state, kFollowing);
  // The row holds the second report and its time, not the first. 0.5 is exact in binary, so
  // comparing the doubles for equality holds.
  EXPECT_EQ(rows[0]->heardAt, 0.5);
  EXPECT_EQ(rows[1]->key.port, 8);
  EXPECT_EQ(rows[2]->key.name, "server");
}

TEST(ScreenTable, LinesShowColourRoleStateRatesLossAndAge) {
  ScreenTable table;
  // An empty table gives no lines at all, not even the heading.
  EXPECT_TRUE(table.lines(0, false).empty());
  Feed(&table, {{1.0, "screen-1", false, 20290, 7, 40, kFollowing}});
  const auto plain = table.lines(1.4, false);
  ASSERT_EQ(plain.size(), 2u);
  EXPECT_EQ(plain[0], "screens: 1 instance");
  EXPECT_EQ(plain[1],
            "#c8000d    screen-1          client  following        60.0 fps    0.0 rec/s  lost 0  heard 0.4 s ago  "
            "10.0.0.1:7");
  const auto coloured = table.lines(1.4, true);
  // The swatch is two spaces on a background of 200;0;13, reset before the text so that the colour
  // does not run into the rest of the line. rfind with position 0 tests for a prefix.
  EXPECT_EQ(coloured[1].rfind("\x1b[48;2;200;0;13m  \x1b[0m #c8000d ", 0), 0u) << coloured[1];
}

TEST(ScreenTable, ColourTextAndTrueColour) {
  struct {
    bool has;
    int32_t r, g, b;
    const char* text;
  } cases[] = {{false, 0, 0, 0, "no colour"}, {true, 255, 0, 16, "#ff0010"}, {true, 256, -1, 3, "256 -1 3"}};
  for (const auto& c : cases) {
    Report r;
    r.hasColour = c.has;
    r.red = c.r;
    r.green = c.g;
    r.blue = c.b;
    EXPECT_EQ(clmonitor::ColourText(r), c.text);
  }
  EXPECT_TRUE(clmonitor::TerminalHasTrueColour("truecolor", true));
  EXPECT_TRUE(clmonitor::TerminalHasTrueColour("24bit", true));
  // Both arguments have to agree: the right word is not enough when the second is false, and a
  // null word, as getenv gives for an unset variable, means no true colour.
  EXPECT_FALSE(clmonitor::TerminalHasTrueColour("truecolor", false));
  EXPECT_FALSE(clmonitor::TerminalHasTrueColour("256", true));
  EXPECT_FALSE(clmonitor::TerminalHasTrueColour(nullptr, true));
}

TEST(ScreenTable, IgnoresAndCountsWhatIsNoReport) {
  ScreenTable table;
  // This is valid JSON of 2008 bytes, so what puts it under oversized is its length and not its
  // syntax.
  const std::string oversized = "{\"x\":\"" + std::string(2000, 'a') + "\"}";
  const std::string datagrams[] = {"not json", "{\"colourlink-status\":1,\"name\":3}", oversized, "[1,2]",
                                   "{\"hello\":1}", ""};
  for (const std::string& d : datagrams) table.add("10.0.0.9", 1, d.data(), d.size(), 0);
  EXPECT_EQ(table.ignored().malformed, 3u);  // not JSON, a wrong member, empty
  EXPECT_EQ(table.ignored().oversized, 1u);
  // The array and the "hello" object parse as JSON but lack the report's marker. The object that
  // has the marker with a number for its name counts as malformed instead.
  EXPECT_EQ(table.ignored().foreign, 2u);
  EXPECT_EQ(table.size(), 0u);
  EXPECT_FALSE(table.anyReport());
  Feed(&table, {{1.0, "screen-1", false, 20290, 7, 40, kFollowing}});
  // A good report does not reset the counts: 3 malformed, 1 oversized and 2 foreign still add up
  // to 6.
  EXPECT_EQ(table.lines(1.0, false)[0],
            "screens: 1 instance; ignored 6 datagrams (3 malformed, 1 oversized, 2 foreign)");
}

TEST(ScreenTable, HoldsAtMostItsBoundAndDropsTheOldestSilentFirst) {
  ScreenTable table;
  std::vector<Sent> sent;
  // Fills the table exactly to its bound, with source ports from 1 to kMaxRows. Port 1 is added
  // first but heard late, at 50 s, so a table that dropped by order of arrival would lose port 1
  // where it should lose port 2.
  for (int i = 0; i < static_cast<int>(ScreenTable::kMaxRows); ++i) {
    // Port 1 is heard last of all but the newcomer; port 2 is heard longest ago.
    const double at = i == 0 ? 50.0 : i == 1 ? 0.0 : 1.0 + i * 0.01;
    sent.push_back({at, "s", false, 20290, i + 1, 1, kFollowing});
  }
  sent.push_back({60.0, "new", false, 20290, 5000, 1, kFollowing});
  Feed(&table, sent);
  // The newcomer took the place of port 2, so the size stays at the bound instead of going one
  // over.
  EXPECT_EQ(table.size(), ScreenTable::kMaxRows);
  bool hasNew = false, hasSecond = false, hasFirst = false;
  for (const auto* row : table.rows()) {
    hasNew |= row->key.name == "new";
    hasSecond |= row->key.port == 2;
    hasFirst |= row->key.port == 1;
  }
  EXPECT_TRUE(hasNew);
  EXPECT_FALSE(hasSecond);
  EXPECT_TRUE(hasFirst);
  const auto lines = table.lines(60.0, false);
  EXPECT_EQ(lines[ScreenTable::kMaxLines + 1], "... 950 more instances");
}

// A flood of new names, each sent once from a source of its own, fills the table but pushes
// out none of the screens that report every second; nor do names that sort first, or their
// flags, hide those screens on the terminal.
TEST(ScreenTable, AFloodOfNewNamesLeavesEveryScreenAtWorkInTableAndTerminal) {
  ScreenTable table;
  const int kReal = 60;  // more than the terminal's rows, so the order matters
  auto real = [&](double at) {
    std::vector<Sent> sent;
    // Numbering from 100 keeps three digits in each name, so the names sort in the order of their
    // numbers, which the line checks below rely on.
    for (int i = 0; i < kReal; ++i) sent.push_back({at, "screen-" + std::to_string(100 + i), false, 20290, 40000 + i, 1, kFollowing});
    Feed(&table, sent);
  };
  // Three rounds a second apart give each screen a history of steady reports before the flood
  // begins. It is this that sets it apart from a name heard once.
  for (int s = 0; s < 3; ++s) real(s);
  std::vector<Sent> flood;
  for (int i = 0; i < 10000; ++i) {
    const double at = 3.0 + i * 0.0002;  // 5000 a second
    // '!' sorts before the letters, so in an order by name alone the flood would fill the
    // terminal's rows and hide the screens.
    flood.push_back({at, "!" + std::to_string(i), false, 20290, 1 + i % 9000, 1, kFollowing});
    if (i % 5000 == 4999) real(at);
  }
  Feed(&table, flood);
  real(5.0);
  EXPECT_EQ(table.size(), ScreenTable::kMaxRows);
  int kept = 0;
  for (const auto* row : table.rows()) kept += row->key.name.rfind("screen-", 0) == 0;
  EXPECT_EQ(kept, kReal);

  // Two of the screens are flagged (silent); they come first, then the steady ones.
  Feed(&table, {{9.0, "screen-100", false, 20290, 40000, 1, kFollowing}, {9.0, "screen-101", false, 20290, 40001, 1, kFollowing}});
  // The loop starts at 4, so screen-102 and screen-103 keep the report from 5.0 s. At 9.0 s they
  // have been silent for 4 s, long enough for a flag, while the other screens were heard at most
  // 0.5 s ago.
  for (int i = 4; i < kReal; ++i) Feed(&table, {{8.5, "screen-" + std::to_string(100 + i), false, 20290, 40000 + i, 1, kFollowing}});
  const auto lines = table.lines(9.0, false);
  ASSERT_GT(lines.size(), ScreenTable::kMaxLines + 1);
  EXPECT_NE(lines[1].find(" screen-102 "), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find(" screen-103 "), std::string::npos) << lines[2];
  // After the two flagged rows the rest of the visible rows must be screens as well, healthy ones
  // this time, though the table also holds rows of the flood whose names sort first.
  for (size_t i = 3; i <= ScreenTable::kMaxLines; ++i) EXPECT_NE(lines[i].find(" screen-"), std::string::npos) << i << lines[i];
  // The flags of the flood's silent names are bounded; the screens' own come first.
  size_t flagLines = 0;
  for (const auto& line : lines) flagLines += line.rfind("flag: ", 0) == 0;
  EXPECT_EQ(flagLines, clmonitor::kMaxFlagLines);
  // Line kMaxLines + 1 says how many more instances there are, so the flags begin one line further
  // down.
  const size_t firstFlag = ScreenTable::kMaxLines + 2;
  ASSERT_GT(lines.size(), firstFlag + 1);
  EXPECT_EQ(lines[firstFlag], "flag: screen-102 not heard for 4 s");
  EXPECT_EQ(lines[firstFlag + 1], "flag: screen-103 not heard for 4 s");
  EXPECT_EQ(lines.back().rfind("... ", 0), 0u) << lines.back();
  EXPECT_NE(lines.back().find(" more flags"), std::string::npos) << lines.back();
}

// The flag lines stop at their bound, and say how many more there are only when there are.
// A screen the room file names comes among the first rows of the terminal, even when
// healthy and last by name, so that more rows than fit never hide it.
TEST(ScreenTable, ExpectedScreensComeFirstOnTheTerminal) {
  ScreenTable table;
  // Being in the room file is what lifts zz-stage to the top; by name it would come after the 60
  // others and fall off the terminal.
  table.setRoom("239.255.76.67", 20290, {{"zz-stage", "client"}});
  const int kOthers = 60;  // more than the terminal's rows
  for (int round = 0; round < 3; ++round) {
    // Each of the 61 screens reports at 1, 2 and 3 s and the lines are read at 3.5 s, so none is
    // silent and silence cannot explain the order.
    std::vector<Sent> sent;
    for (int i = 0; i < kOthers; ++i) {
      sent.push_back({1.0 + round, "screen-" + std::to_string(100 + i), false, 20290, 40000 + i, 1, kFollowing});
    }
    sent.push_back({1.0 + round, "zz-stage", false, 20290, 39999, 1, kFollowing});
    Feed(&table, sent);
  }
  const auto lines = table.lines(3.5, false);
  ASSERT_GT(lines.size(), 2u);
  EXPECT_NE(lines[1].find(" zz-stage "), std::string::npos) << lines[1];
}

TEST(ScreenTable, FlagLinesStopAtTheirBound) {
  struct {
    int silent;
    size_t flagLines;
    // The three cases sit around the bound of 20: with exactly 20 flags the last line is itself a
    // flag, with 21 a line for the one left over follows, and 25 leaves 5.
    const char* last;
  } cases[] = {{20, 20, "flag: "}, {21, 20, "... 1 more flags"}, {25, 20, "... 5 more flags"}};
  for (const auto& c : cases) {
    ScreenTable table;
    std::vector<Sent> sent;
    // Each screen is heard once at 0 s and the lines are read at 5 s, so each gives exactly one
    // flag for its silence.
    for (int i = 0; i < c.silent; ++i) sent.push_back({0.0, "s" + std::to_string(100 + i), false, 20290, i + 1, 1, kFollowing});
    Feed(&table, sent);
    const auto lines = table.lines(5.0, false);
    size_t flagLines = 0;
    for (const auto& line : lines) flagLines += line.rfind("flag: ", 0) == 0;
    EXPECT_EQ(flagLines, c.flagLines) << c.silent;
    EXPECT_EQ(lines.back().rfind(c.last, 0), 0u) << c.silent << ": " << lines.back();
  }
}

// A table full of screens at work takes no newcomer; once they fall silent, it does.
TEST(ScreenTable, ANewNameWaitsWhileEveryRowIsAScreenAtWork) {
  ScreenTable table;
  std::vector<Sent> sent;
  // One report would not do: it takes repeated reports a second apart for a row to count as a
  // screen at work and hold its place against a newcomer.
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < static_cast<int>(ScreenTable::kMaxRows); ++i) {
      // The small offset makes port 1 the first heard in each round, so at the end it is the row
      // heard longest ago.
      sent.push_back({round + i * 0.0001, "s", false, 20290, i + 1, 1, kFollowing});
    }
  }
  Feed(&table, sent);
  auto has = [&](const std::string& name) {
    for (const auto* row : table.rows()) {
      if (row->key.name == name) return true;
    }
    return false;
  };
  // At 2.5 s the rows were heard half a second ago or less, so none gives way. The newcomer is
  // dropped and the size does not change.
  Feed(&table, {{2.5, "new", false, 20290, 5000, 1, kFollowing}});
  EXPECT_EQ(table.size(), ScreenTable::kMaxRows);
  EXPECT_FALSE(has("new"));
  // By 10 s the rows have been silent for about 8 s and no longer count as at work, so one of them
  // can be replaced.
  Feed(&table, {{10.0, "later", false, 20290, 5001, 1, kFollowing}});
  EXPECT_EQ(table.size(), ScreenTable::kMaxRows);
  EXPECT_TRUE(has("later"));
  bool first = false;
  for (const auto* row : table.rows()) first |= row->key.name == "s" && row->key.port == 1;
  EXPECT_FALSE(first) << "the one heard longest ago made room";
}

// A report crafted by hand (no instance writes these) reaches neither terminal nor page with
// its control characters.
TEST(ScreenTable, ControlCharactersOfAReportNeverReachTheLines) {
  ScreenTable table;
  // Starts from a valid datagram and changes two members, so the report is still accepted and it
  // is the cleaning of its text that is tested, not a refusal.
  nlohmann::json doc = nlohmann::json::parse(clstatus::EncodeReport(Make({0, "x", false, 20290, 1, 1, kFollowing})));
  // Holds a clear-screen sequence, a window-title sequence and a carriage return, after which
  // "flag: forged" could pass for a line of the monitor's own.
  doc["name"] = "\x1b[2J\x1b]0;t\x07n\rflag: forged";
  // The bytes C2 9B are U+009B, a control character that some terminals take as the start of an
  // escape sequence without ESC. The literal is split because the compiler would otherwise read
  // the digits of "31m" as part of the hex escape.
  doc["detail"] = "d\xC2\x9B" "31m\n";
  const std::string datagram = doc.dump();
  table.add("10.0.0.1", 1, datagram.data(), datagram.size(), 0);
  const auto lines = table.lines(0.5, true);
  ASSERT_EQ(lines.size(), 2u);
  // The row's own swatch is the one escape it holds.
  EXPECT_EQ(lines[1].find('\x1b', 1), lines[1].find("\x1b[0m"));
  EXPECT_EQ(lines[1].find_first_of("\r\n\x07"), std::string::npos);
  // The control characters go and the printable ones stay: ESC, BEL and CR drop out, so "[2J",
  // "]0;t", "n" and "flag: forged" run together into harmless text on one line.
  EXPECT_NE(lines[1].find("[2J]0;tnflag: forged"), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find("(d31m)"), std::string::npos) << lines[1];
  const auto json = nlohmann::json::parse(table.json(0.5));
  EXPECT_EQ(json["instances"][0]["name"], "[2J]0;tnflag: forged");
  EXPECT_EQ(json["instances"][0]["detail"], "d31m");
}

TEST(ScreenTable, ForgetsRowsSilentForAMinute) {
  ScreenTable table;
  Feed(&table, {{0.0, "gone", false, 20290, 1, 1, kFollowing}, {30.0, "kept", false, 20290, 2, 1, kFollowing}});
  // The limit is inclusive: at 59.9 s the row heard at 0 stays, at exactly 60.0 s it goes. The
  // other row has then been silent for 30 s.
  table.expire(59.9);
  EXPECT_EQ(table.size(), 2u);
  table.expire(60.0);
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(table.rows()[0]->key.name, "kept");
}

TEST(ScreenTable, JsonCarriesEachInstanceWithItsFlags) {
  ScreenTable table;
  // The screen has no counter and so no colour, which the JSON gives as null instead of leaving
  // the member out. It is also set to another port than the server's, which earns it its flag.
  Feed(&table, {{0.0, "server", true, 20290, 1, 600, kSending},
                {0.2, "screen-3", false, 20291, 3, -1, State::neverReceived}});
  const std::string bad = "nope";
  table.add("10.0.0.9", 9, bad.data(), bad.size(), 0.3);
  const auto doc = nlohmann::json::parse(table.json(1.0));
  ASSERT_EQ(doc["instances"].size(), 2u);
  const auto& screen = doc["instances"][0];
  EXPECT_EQ(screen["name"], "screen-3");
  EXPECT_EQ(screen["state"], "never-received");
  EXPECT_EQ(screen["port"], 20291);
  EXPECT_EQ(screen["source"], "10.0.0.1:3");
  EXPECT_TRUE(screen["colour"].is_null());
  // The seconds since the last report, 1.0 less 0.2, and not the time of that report.
  EXPECT_EQ(screen["heard"], 0.8);
  EXPECT_EQ(screen["flags"],
            nlohmann::json::array({"screen-3 listens on 239.255.76.67:20291; the server sends to 239.255.76.67:20290"}));
  const auto& server = doc["instances"][1];
  EXPECT_EQ(server["role"], "server");
  EXPECT_EQ(server["colour"], "#c8000d");
  EXPECT_EQ(server["swatch"], "#c8000d");
  EXPECT_EQ(server["counter"], 600);
  EXPECT_EQ(doc["ignored"]["malformed"], 1);
  // A flag about one screen is listed with that instance. The outer list is for flags that belong
  // to no single instance, and there is none here.
  EXPECT_TRUE(doc["flags"].empty());
}

}  // namespace

namespace {

// A room: what the monitor hears (reports from chosen addresses, colour records), at
// chosen times, with the room's group 239.255.76.67:20290 and its room file.
struct Heard {
  // Either a report or a sign that colour records arrived, told apart by whether the name is
  // empty. For records, just the time and the address are used.
  double at;
  std::string address;   // source of the report or the records
  std::string name;      // empty: colour records from `address`
  std::string role;      // "server", "client", "backup"
  std::string target;    // the group:port it is configured for; empty: the room's
  State state;
  std::string id;        // empty: a report of the first format
  int64_t started;
  std::vector<std::string> problems;
};

// The room file's screens, what is heard, and the flags expected at `now`, in their order.
struct RoomCase {
  const char* what;
  std::vector<clmonitor::RoomScreen> expected;
  std::vector<Heard> heard;
  double now;
  std::vector<std::string> flags;
};

constexpr const char* kRoom = "239.255.76.67:20290";

void Play(ScreenTable* table, const std::vector<Heard>& heard) {
  for (const Heard& h : heard) {
    if (h.name.empty()) {
      table->heardRecords(h.address, h.at);
      continue;
    }
    Report r;
    r.name = h.name;
    // A backup is encoded as a server with an extra mark, so server has to be set for both roles;
    // set for "server" alone, a backup would go out as a client.
    r.server = h.role != "client";
    r.backup = h.role == "backup";
    const std::string target = h.target.empty() ? kRoom : h.target;
    r.group = target.substr(0, target.find(':'));
    r.port = std::stoi(target.substr(target.find(':') + 1));
    r.state = h.state;
    r.instanceId = h.id;
    r.startedAt = h.started;
    r.problems = h.problems;
    const std::string datagram = clstatus::EncodeReport(r);
    // Each report comes from source port 40000, so in these tests it is the address, the name and
    // the id that tell screens apart.
    table->add(h.address, 40000, datagram.data(), datagram.size(), h.at);
  }
}

class RoomFlags : public testing::TestWithParam<RoomCase> {};

TEST_P(RoomFlags, SayWhatIsWrongWithTheServerUpOrDown) {
  ScreenTable table;
  // The room has to be set before the reports are played, as the flags compare each screen with
  // its group and port even when no server is heard.
  table.setRoom("239.255.76.67", 20290, GetParam().expected);
  Play(&table, GetParam().heard);
  EXPECT_EQ(FlagTexts(table, GetParam().now), GetParam().flags);
}

const State kStopped = State::stopped, kNever = State::neverReceived;
// Records from the server's address shortly before `now`.
Heard Records(double at, const std::string& address = "10.0.0.1") { return {at, address, "", "", "", kSending, "", 0, {}}; }

INSTANTIATE_TEST_SUITE_P(
    Cases, RoomFlags,
    testing::Values(
        RoomCase{"server heard and borne out by its records",
                 {},
                 {Records(9.5), {9.6, "10.0.0.1", "server", "server", "", kSending, "a1", 1, {}},
                  {9.7, "10.0.0.2", "screen-1", "client", "", kFollowing, "b1", 1, {}}},
                 10.0,
                 {}},
        // Wrong port, broken file, wrong group, server stopped: each named.
        RoomCase{"four faults with the server stopped",
                 {},
                 {Records(1.0), {1.0, "10.0.0.1", "server", "server", "", kStopped, "a1", 1, {}},
                  {9.0, "10.0.0.2", "screen-1", "client", "239.255.76.67:20291", kNever, "b1", 1, {}},
                  {9.0, "10.0.0.3", "screen-2", "client", "239.255.76.67:0", kNever, "c1", 1,
                   {"configuration/networkSettings.xml: line 4: a tag is not closed"}},
                  {9.0, "10.0.0.4", "screen-3", "client", "239.255.76.70:20290", kNever, "d1", 1, {}}},
                 10.0,
                 {"no server heard for 9 s",
                  "screen-1 listens on 239.255.76.67:20291; the room uses 239.255.76.67:20290",
                  "screen-2 listens on 239.255.76.67:0; the room uses 239.255.76.67:20290",
                  "screen-3 listens on 239.255.76.70:20290; the room uses 239.255.76.67:20290",
                  "screen-2: configuration/networkSettings.xml: line 4: a tag is not closed", "server stopped"}},
        RoomCase{"no record ever",
                 {},
                 {{1.5, "10.0.0.2", "screen-1", "client", "", kNever, "b1", 1, {}}},
                 4.0,
                 {"no server heard for 4 s"}},
        RoomCase{"a forged server report from another source",
                 {},
                 {Records(9.5), {9.6, "10.0.0.1", "server", "server", "", kSending, "a1", 1, {}},
                  {9.6, "10.0.0.66", "server", "server", "", kSending, "f1", 1, {}},
                  {9.7, "10.0.0.2", "screen-1", "client", "", kFollowing, "b1", 1, {}}},
                 10.0,
                 {"server (10.0.0.66:40000) reports sending to 239.255.76.67:20290, but no records come from "
                  "10.0.0.66; its report is not believed",
                  "2 screens are named server: 10.0.0.1:40000, 10.0.0.66:40000"}},
        RoomCase{"a forged report from the server's own address, of another group",
                 {},
                 {Records(9.5),
                  {9.6, "10.0.0.1", "server", "server", "239.255.76.70:20290", kSending, "a1", 1, {}},
                  {9.7, "10.0.0.2", "screen-1", "client", "", kFollowing, "b1", 1, {}}},
                 10.0,
                 {"server (10.0.0.1:40000) reports sending to 239.255.76.70:20290, but its records arrive on "
                  "239.255.76.67:20290; its report is not believed"}},
        RoomCase{"a server of another room",
                 {},
                 {Records(9.5), {9.6, "10.0.0.7", "other", "server", "239.255.76.70:20290", kSending, "e1", 1, {}}},
                 10.0,
                 {"other (10.0.0.7:40000) sends to 239.255.76.70:20290; the room uses 239.255.76.67:20290"}},
        RoomCase{"a backup standing by is no second server",
                 {},
                 {Records(9.5), {9.6, "10.0.0.1", "server", "server", "", kSending, "a1", 1, {}},
                  {9.6, "10.0.0.5", "spare", "backup", "", State::standingBy, "g1", 1, {}}},
                 10.0,
                 {}},
        RoomCase{"a backup sending is said as such, not as two servers",
                 {},
                 {Records(9.5), Records(9.5, "10.0.0.5"), {9.6, "10.0.0.1", "server", "server", "", kSending, "a1", 1, {}},
                  {9.6, "10.0.0.5", "spare", "backup", "", kSending, "g1", 1, {}}},
                 10.0,
                 {"the backup server spare is sending"}},
        RoomCase{"two servers",
                 {},
                 {Records(9.5), Records(9.5, "10.0.0.5"), {9.6, "10.0.0.1", "server", "server", "", kSending, "a1", 1, {}},
                  {9.6, "10.0.0.5", "server-b", "server", "", kSending, "g1", 1, {}}},
                 10.0,
                 {"2 servers report: server (10.0.0.1:40000), server-b (10.0.0.5:40000); clients follow both"}},
        RoomCase{"clones share an id: two screens and a flag",
                 {},
                 {Records(9.5), {9.6, "10.0.0.1", "server", "server", "", kSending, "a1", 1, {}},
                  {9.7, "10.0.0.8", "raspberrypi data", "client", "", kFollowing, "c10e", 1, {}},
                  {9.7, "10.0.0.9", "raspberrypi data", "client", "", kFollowing, "c10e", 1, {}}},
                 10.0,
                 {"2 screens share the id c10e: raspberrypi data (10.0.0.8), raspberrypi data (10.0.0.9); give each "
                  "machine its own /etc/machine-id"}},
        RoomCase{"the room file: one off, one not in it, one in the wrong role",
                 {{"server", "server"}, {"screen-1", "client"}, {"screen-5", "client"}},
                 {Records(9.5), {9.6, "10.0.0.1", "server", "server", "", kSending, "a1", 1, {}},
                  {9.7, "10.0.0.2", "screen-1", "server", "", kSending, "b1", 1, {}},
                  {9.7, "10.0.0.9", "screen-9", "client", "", kFollowing, "i1", 1, {}}},
                 10.0,
                 {"screen-1 (10.0.0.2:40000) reports sending to 239.255.76.67:20290, but no records come from "
                  "10.0.0.2; its report is not believed",
                  "screen-1 reports the role server; the room file gives client", "screen-9 is not in the room file",
                  "screen-5 expected, not heard since the monitor started"}}),
    [](const testing::TestParamInfo<RoomCase>& info) {
      std::string name;
      for (const char* c = info.param.what; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
      return name;
    });

// A restart keeps the tile (same id, same address) and is counted for an hour.
TEST(ScreenTable, ARestartedScreenKeepsItsRowAndCountsItsRestarts) {
  ScreenTable table;
  // The start changes twice, from 100 to 105 and from 105 to 109, and the last report repeats 109,
  // so four reports make two restarts.
  Play(&table, {{0.0, "10.0.0.2", "screen-1", "client", "", kFollowing, "b1", 100, {}},
                {5.0, "10.0.0.2", "screen-1", "client", "", kFollowing, "b1", 105, {}},
                {9.0, "10.0.0.2", "screen-1", "client", "", kFollowing, "b1", 109, {}},
                {9.5, "10.0.0.2", "screen-1", "client", "", kFollowing, "b1", 109, {}}});
  ASSERT_EQ(table.size(), 1u);
  auto doc = nlohmann::json::parse(table.json(10.0));
  EXPECT_EQ(doc["instances"][0]["restarts"], 2);
  EXPECT_NE(table.lines(10.0, false)[1].find("  restarts 2"), std::string::npos) << table.lines(10.0, false)[1];
  // At this time the restart seen at 5 s has just left the window and the one seen at 9 s is still
  // in it. The row itself is still there because json() does not drop silent rows; that is left to
  // expire().
  doc = nlohmann::json::parse(table.json(5.0 + ScreenTable::kRestartSeconds));
  EXPECT_EQ(doc["instances"][0]["restarts"], 1);  // the first one is over an hour old
}

// A screen no longer heard is "not-heard" in the API, its silence growing; a stopped one
// says "stopped"; an expected one never heard has a tile of its own.
TEST(ScreenTable, JsonSaysWhatIsSilentStoppedOrExpected) {
  ScreenTable table;
  // screen-5 stands first in the room file but comes last in the JSON, so the file's order is not
  // the order of the tiles.
  table.setRoom("239.255.76.67", 20290, {{"screen-5", "backup"}, {"screen-1", "client"}, {"screen-2", "client"}});
  Play(&table, {{1.0, "10.0.0.2", "screen-1", "client", "", kFollowing, "b1", 1, {}},
                {1.0, "10.0.0.3", "screen-2", "client", "", kStopped, "c1", 1, {}}});
  const auto doc = nlohmann::json::parse(table.json(6.0));
  ASSERT_EQ(doc["instances"].size(), 3u);
  EXPECT_EQ(doc["instances"][0]["name"], "screen-1");
  EXPECT_EQ(doc["instances"][0]["state"], "not-heard");
  // The last reported state is kept beside "not-heard", so a reader can still see what the screen
  // was doing before it fell silent.
  EXPECT_EQ(doc["instances"][0]["reported"], "following");
  EXPECT_EQ(doc["instances"][0]["silent"], 5.0);
  EXPECT_EQ(doc["instances"][0]["expected"], true);
  // Just as long unheard as screen-1, but its last report said that it was stopping, which
  // explains the silence, so "stopped" wins over "not-heard".
  EXPECT_EQ(doc["instances"][1]["state"], "stopped");
  EXPECT_EQ(doc["instances"][1]["flags"], nlohmann::json::array({"screen-2 stopped"}));
  const auto& absent = doc["instances"][2];
  EXPECT_EQ(absent["name"], "screen-5");
  EXPECT_EQ(absent["state"], "expected");
  EXPECT_EQ(absent["backup"], true);
  // This tile is made from the room file alone: there is no report to take a time from, so heard
  // is null, and the backup mark comes from the role given there.
  EXPECT_TRUE(absent["heard"].is_null());
  EXPECT_EQ(absent["flags"], nlohmann::json::array({"screen-5 expected, not heard since the monitor started"}));
  // No records were played, so the server's silence is counted from 0 and comes to 6 s. It
  // concerns the whole room and is kept out of the tiles.
  EXPECT_EQ(doc["flags"], nlohmann::json::array({"no server heard for 6 s"}));

  // Heard once, then forgotten: for how long.
  Play(&table, {{10.0, "10.0.0.5", "screen-5", "backup", "", State::standingBy, "e1", 1, {}}});
  // Drops the row of screen-5, yet the time it was last heard outlives the row. That is how the
  // flag can say 60 s instead of "since the monitor started".
  table.expire(10.0 + ScreenTable::kForgetSeconds);
  std::vector<std::string> texts = FlagTexts(table, 10.0 + ScreenTable::kForgetSeconds);
  // Searches the list instead of comparing it whole, since other flags, such as the one for the
  // missing server, stand beside this one.
  EXPECT_NE(std::find(texts.begin(), texts.end(), "screen-5 expected, not heard for 60 s"), texts.end());
}

// Out of range parts still give the tile a colour of six digits.
TEST(ScreenTable, SwatchIsClampedToTheColourRange) {
  struct {
    int32_t r, g, b;
    // Each part is clamped by itself: 300 becomes ff, -5 becomes 00 and 13 stays 0d. The largest
    // 32-bit value checks that clamping holds at the end of the range.
    const char* swatch;
  } cases[] = {{300, -5, 13, "#ff000d"}, {256, 255, 0, "#ffff00"}, {-1, 0, 2147483647, "#0000ff"}};
  for (const auto& c : cases) {
    ScreenTable table;
    Report r;
    r.name = "screen-1";
    r.group = "239.255.76.67";
    r.hasColour = true;
    r.red = c.r;
    r.green = c.g;
    r.blue = c.b;
    const std::string d = clstatus::EncodeReport(r);
    table.add("10.0.0.1", 1, d.data(), d.size(), 0);
    const auto doc = nlohmann::json::parse(table.json(0));
    // The swatch has to be usable as a colour in any case, unlike ColourText, which shows parts
    // out of range as plain numbers.
    EXPECT_EQ(doc["instances"][0]["swatch"], c.swatch) << c.r << " " << c.g << " " << c.b;
  }
}

struct RoomFileCase {
  const char* what;
  std::string text;
  bool ok;
  std::string why;  // or the screens, "name/role;..." and the link
};

class RoomFileText : public testing::TestWithParam<RoomFileCase> {};

TEST_P(RoomFileText, IsReadOrNamesTheLineThatIsWrong) {
  clmonitor::RoomFile room;
  std::string why;
  ASSERT_EQ(clmonitor::ParseRoomFile(GetParam().text, &room, &why), GetParam().ok) << why;
  // A refusal is compared as a whole message, line number included, and the room is not looked at
  // after it.
  if (!GetParam().ok) {
    EXPECT_EQ(why, GetParam().why);
    return;
  }
  // Joining the screens in their order checks names, roles and order in one comparison. A file
  // without a link leaves the group empty and the port 0, which reads as ":0".
  std::string got;
  for (const auto& s : room.screens) got += s.name + "/" + s.role + ";";
  got += room.group + ":" + std::to_string(room.port);
  EXPECT_EQ(got, GetParam().why);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RoomFileText,
    testing::Values(
        RoomFileCase{"names with spaces, comments, a link",
                     "# lobby\n\nlink 239.255.76.67:20290\nserver server\n  lobby left \t client \r\nspare backup\n", true,
                     "server/server;lobby left/client;spare/backup;239.255.76.67:20290"},
        RoomFileCase{"no link", "screen-1 client\n", true, "screen-1/client;:0"},
        RoomFileCase{"no role", "# x\nscreen-1\n", false,
                     "line 2: 'screen-1' needs a name and a role (server, client or backup)"},
        RoomFileCase{"a misspelt role", "a client\nb cleint\n", false,
                     "line 2: 'cleint' is no role; give server, client or backup after the name"},
        RoomFileCase{"a name twice", "a client\n\na server\n", false,
                     "line 3: 'a' is named twice; each screen needs a name of its own"},
        RoomFileCase{"a bad link", "link 10.0.0.1:20290\n", false,
                     "line 1: '10.0.0.1:20290' is no GROUP:PORT, e.g. 239.255.76.67:20290"}),
    [](const testing::TestParamInfo<RoomFileCase>& info) {
      std::string name;
      for (const char* c = info.param.what; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
      return name;
    });

}  // namespace
