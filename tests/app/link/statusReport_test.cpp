// Status reports: what an instance writes of itself and what the monitor takes from the
// status port, which other programs and stray traffic share.
#include "statusReport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

#include "linkKey.h"

namespace {

// Takes status reports through their whole path: a Report is filled in, encoded to JSON text, and
// decoded again or refused with a reason. A keyed report adds a separator and a tag;
// OpenKeyedReport checks them and gives the length of the JSON, which DecodeReport is then called
// with. The tests share no state: this function returns a new report on each call, and a test
// changes only the members it is about. Its values sit at limits or need rounding or escaping, so
// a loss on the way shows.
clstatus::Report FullReport() {
  clstatus::Report r;
  r.name = "screen-3";
  r.instanceId = "5c1f0e9a7d3b2a41";
  r.startedAt = 1798765432;
  r.address = "10.0.0.3";
  r.programVersion = "1.4.0";
  r.platform = "linux-x86_64";
  r.server = false;
  r.group = "239.255.76.67";
  r.port = 20291;
  r.interfaceText = "10.0.0.3";
  r.state = clstatus::State::noRecord;
  r.detail = "";
  r.problems = {"cannot read data/configuration/networkSettings.xml", "a \"quoted\" second"};
  r.silentSeconds = 4.25;
  r.hasColour = true;
  r.red = -5;
  r.green = 300;
  r.blue = 2147483647;
  r.hasCounter = true;
  r.counter = 4294967295u;
  r.framesPerSecond = 59.94;
  r.recordsPerSecond = 0;
  r.recordsLost = 12;
  r.senders = 2;
  r.fullscreen = true;
  r.uptimeSeconds = 86400.5;
  r.sequence = 77;
  return r;
}

// Passes the length explicitly, so a text may hold NUL bytes, as the colour record and the keyed
// reports do. `why` may be null when a test does not care about the reason.
bool Decode(const std::string& text, clstatus::Report* out, clstatus::Refusal* why) {
  return clstatus::DecodeReport(text.data(), text.size(), out, why);
}

TEST(StatusReport, WhatIsWrittenReadsBackAsItWas) {
  const clstatus::Report in = FullReport();
  const std::string text = clstatus::EncodeReport(in);
  clstatus::Report out;
  // Starts at a value that success must not leave behind, so the check for none below proves that
  // decoding wrote it.
  clstatus::Refusal why = clstatus::Refusal::tooLong;
  ASSERT_TRUE(Decode(text, &out, &why)) << text;
  EXPECT_EQ(why, clstatus::Refusal::none);
  // FullReport sets no format; the number comes from the encoder.
  EXPECT_EQ(out.format, 2);
  EXPECT_EQ(out.name, in.name);
  EXPECT_EQ(out.instanceId, in.instanceId);
  EXPECT_EQ(out.startedAt, in.startedAt);
  EXPECT_EQ(out.problems, in.problems);
  EXPECT_FALSE(out.backup);
  EXPECT_EQ(out.address, in.address);
  EXPECT_EQ(out.programVersion, in.programVersion);
  EXPECT_EQ(out.platform, in.platform);
  EXPECT_FALSE(out.server);
  EXPECT_EQ(out.group, in.group);
  EXPECT_EQ(out.port, 20291);
  EXPECT_EQ(out.interfaceText, in.interfaceText);
  EXPECT_EQ(out.state, clstatus::State::noRecord);
  // 4.25 is exact in binary and so lies right between two tenths. It is expected to go up to 4.3,
  // where rounding halves to even would give 4.2; a change of formatting function can alter this.
  EXPECT_DOUBLE_EQ(out.silentSeconds, 4.3);  // tenths
  ASSERT_TRUE(out.hasColour);
  // Colour members are not limited to 0 to 255: a negative number, 300 and the largest signed
  // 32-bit value all have to come back unchanged.
  EXPECT_EQ(out.red, -5);
  EXPECT_EQ(out.green, 300);
  EXPECT_EQ(out.blue, 2147483647);
  ASSERT_TRUE(out.hasCounter);
  // The largest unsigned 32-bit value. A reader that went through a signed int would lose it, and
  // the refusal table has the next number up.
  EXPECT_EQ(out.counter, 4294967295u);
  EXPECT_DOUBLE_EQ(out.framesPerSecond, 59.9);
  EXPECT_EQ(out.recordsLost, 12u);
  EXPECT_EQ(out.senders, 2);
  EXPECT_TRUE(out.fullscreen);
  EXPECT_DOUBLE_EQ(out.uptimeSeconds, 86400.5);
  EXPECT_EQ(out.sequence, 77u);
}

TEST(StatusReport, NoColourOrCounterYetIsNullNotZero) {
  clstatus::Report in = FullReport();
  // The numbers from FullReport stay in place, so it is the flags that decide whether null is
  // written.
  in.hasColour = false;
  in.hasCounter = false;
  in.server = true;
  in.backup = true;
  in.state = clstatus::State::sending;
  const std::string text = clstatus::EncodeReport(in);
  EXPECT_NE(text.find("\"colour\":null"), std::string::npos) << text;
  EXPECT_NE(text.find("\"counter\":null"), std::string::npos) << text;
  clstatus::Report out;
  // Set beforehand so that the expectations below show null clearing the flags rather than leaving
  // them as they were.
  out.hasColour = out.hasCounter = true;
  ASSERT_TRUE(Decode(text, &out, nullptr));
  EXPECT_FALSE(out.hasColour);
  EXPECT_FALSE(out.hasCounter);
  EXPECT_TRUE(out.server);
  EXPECT_TRUE(out.backup);
  EXPECT_EQ(out.state, clstatus::State::sending);
}

TEST(StatusReport, EveryStateHasANameThatReadsBack) {
  using clstatus::State;
  // The states are listed by hand, so a new one has to be added here to be covered.
  for (State s : {State::sending, State::sendFailing, State::following, State::noRecord,
                  State::neverReceived, State::cannotJoin, State::asleep, State::standingBy, State::stopped}) {
    // Starts from a state other than the one expected; otherwise a conversion that returned true
    // without writing the result would pass.
    State back = s == State::sending ? State::following : State::sending;
    ASSERT_TRUE(clstatus::StateFromName(clstatus::StateName(s), &back)) << clstatus::StateName(s);
    EXPECT_EQ(back, s);
  }
}

// Makes the texts far longer than their limits together, because cutting each on its own is not
// enough: the encoded whole has to stay within kMaxReportBytes.
TEST(StatusReport, LongTextsAreCutOnWholeCharactersAndTheReportFitsOneDatagram) {
  clstatus::Report in = FullReport();
  in.name.clear();
  for (int i = 0; i < 100; ++i) in.name += "\xC3\x89";  // É: 200 bytes
  in.detail = std::string(5000, 'x');
  in.address = std::string(300, 'a');
  in.programVersion = in.platform = in.group = in.interfaceText = std::string(300, 'v');
  const std::string text = clstatus::EncodeReport(in);
  EXPECT_LE(text.size(), clstatus::kMaxReportBytes);
  clstatus::Report out;
  ASSERT_TRUE(Decode(text, &out, nullptr)) << text;
  EXPECT_LE(out.name.size(), clstatus::kMaxNameBytes);
  // Each character takes two bytes, so an odd length would mean that half of one was left at the
  // end.
  EXPECT_EQ(out.name.size() % 2, 0u) << "a character was split";
  EXPECT_EQ(out.name.substr(0, 2), "\xC3\x89");
  EXPECT_LE(out.detail.size(), clstatus::kMaxDetailBytes);
  EXPECT_LE(out.address.size(), clstatus::kMaxShortTextBytes);
}

// A cut at 64 bytes falls inside the 22nd of these 3-byte characters; 2-byte ones never
// straddle an even cut.
TEST(StatusReport, ACutNameEndsOnACharacterBoundaryWithThreeByteCharacters) {
  clstatus::Report in = FullReport();
  in.name.clear();
  // 30 characters of 3 bytes make 90. 21 of them fill 63 bytes and the 22nd would need bytes 64 to
  // 66, so a limit of 64 has to give up one byte and end at 63.
  for (int i = 0; i < 30; ++i) in.name += "\xE2\x82\xAC";  // the euro sign
  // The two euro signs end at byte 46 and single-byte text follows, so a cut beyond them has no
  // character to split and can use the limit in full.
  in.problems = {std::string(40, 'p') + "\xE2\x82\xAC\xE2\x82\xAC" + std::string(200, 'q')};
  clstatus::Report out;
  ASSERT_TRUE(Decode(clstatus::EncodeReport(in), &out, nullptr));
  std::string expected;
  for (int i = 0; i < 21; ++i) expected += "\xE2\x82\xAC";
  EXPECT_EQ(out.name, expected);
  ASSERT_EQ(out.problems.size(), 1u);
  EXPECT_EQ(out.problems[0].size(), clstatus::kMaxProblemBytes);
}

// A report that takes the whole datagram is sent whole and read, one byte more is refused.
TEST(StatusReport, AReportOfExactlyTheBoundIsWrittenWholeAndRead) {
  // Fills the other texts first, measures the report with an empty detail, then makes up the
  // difference with detail. A 'd' needs no escaping, so each one adds exactly one byte to the
  // encoded text.
  clstatus::Report in = FullReport();
  in.name = std::string(clstatus::kMaxNameBytes, 'n');
  in.problems = {std::string(clstatus::kMaxProblemBytes, 'p'), std::string(100, 'q')};
  in.detail.clear();
  in.platform = std::string(clstatus::kMaxShortTextBytes, 'x');
  const size_t bare = clstatus::EncodeReport(in).size();
  // Also guards the subtraction below: the sizes are unsigned, so a report already over the bound
  // would give a huge difference instead of a negative one.
  ASSERT_LT(bare, clstatus::kMaxReportBytes);
  // The filling has to fit within the limit for detail, or detail would be cut for that reason and
  // the report would miss the bound.
  ASSERT_LE(clstatus::kMaxReportBytes - bare, clstatus::kMaxDetailBytes);
  in.detail = std::string(clstatus::kMaxReportBytes - bare, 'd');
  const std::string text = clstatus::EncodeReport(in);
  ASSERT_EQ(text.size(), clstatus::kMaxReportBytes);
  clstatus::Report out;
  ASSERT_TRUE(Decode(text, &out, nullptr));
  EXPECT_EQ(out.detail, in.detail);
  EXPECT_EQ(out.name, in.name);
  EXPECT_EQ(out.problems, in.problems);

  // One byte too many for the datagram. The detail has to survive whole while a problem text loses
  // bytes, which fixes the order in which texts are sacrificed.
  in.detail += 'd';  // the problems give way first
  const std::string cut = clstatus::EncodeReport(in);
  EXPECT_LE(cut.size(), clstatus::kMaxReportBytes);
  ASSERT_TRUE(Decode(cut, &out, nullptr));
  EXPECT_EQ(out.detail, in.detail);
  EXPECT_LT(out.problems[0].size(), clstatus::kMaxProblemBytes);

  // Everything at its longest still fits, each text cut.
  in.problems.assign(clstatus::kMaxProblems, std::string(clstatus::kMaxProblemBytes, 'p'));
  in.detail = std::string(clstatus::kMaxDetailBytes, 'd');
  const std::string full = clstatus::EncodeReport(in);
  EXPECT_LE(full.size(), clstatus::kMaxReportBytes);
  ASSERT_TRUE(Decode(full, &out, nullptr));
  // Problems are shortened rather than dropped: their number stays the same even when the space
  // runs out.
  EXPECT_EQ(out.problems.size(), clstatus::kMaxProblems);

  // Read: a report padded to the bound by spaces (still one JSON value), then one more.
  std::string padded = clstatus::EncodeReport(FullReport());
  // JSON allows white space after the value, so padding changes the length and nothing else. The
  // refusal one byte later can then only be due to size.
  padded.resize(clstatus::kMaxReportBytes, ' ');
  clstatus::Refusal why = clstatus::Refusal::tooLong;
  EXPECT_TRUE(Decode(padded, &out, &why));
  EXPECT_EQ(why, clstatus::Refusal::none);
  padded += ' ';
  EXPECT_FALSE(Decode(padded, &out, &why));
  EXPECT_EQ(why, clstatus::Refusal::tooLong);
}

TEST(StatusReport, IllFormedUtf8InANameBecomesReplacementCharacters) {
  clstatus::Report in = FullReport();
  // The literal is split because a hex escape takes as many hex digits as follow: written in one
  // piece, the 3 would become part of the escape.
  in.name = "screen\xFF" "3";
  const std::string text = clstatus::EncodeReport(in);
  clstatus::Report out;
  ASSERT_TRUE(Decode(text, &out, nullptr)) << text;
  EXPECT_EQ(out.name, "screen\xEF\xBF\xBD" "3");
}

// A name or detail that would steer a terminal (clear it, retitle it, overwrite a row) leaves
// as plain text; characters that only look like controls stay.
TEST(StatusReport, ControlCharactersAreDroppedFromTheTextsItWrites) {
  // Pairs of a text as given and as it must be written. Only the control character itself goes, so
  // "\x1b[2J" leaves "[2J" behind as harmless letters. C1 controls are two bytes in UTF-8, C2 80
  // to C2 9F, and both bytes must go; C2 A0 starts with the same byte but lies just past that
  // range and stays.
  struct Case {
    const char* given;
    const char* written;
  } cases[] = {
      {"\x1b[2Jscreen-1", "[2Jscreen-1"},
      {"a\rflag: fake", "aflag: fake"},
      {"tab\there\nnewline", "tabherenewline"},
      {"del\x7f", "del"},
      {"c1\xC2\x9B" "31m\xC2\x80\xC2\x9F", "c131m"},
      {"\xC2\xA0nbsp \xC3\x89 \xE2\x82\xAC \xF0\x9F\x8E\xA8", "\xC2\xA0nbsp \xC3\x89 \xE2\x82\xAC \xF0\x9F\x8E\xA8"},
      {"<!--<script>", "<!--<script>"},
  };
  for (const Case& c : cases) {
    clstatus::Report in = FullReport();
    in.name = c.given;
    // The prefix keeps the detail different from the name, so the two fields are shown to be
    // treated separately.
    in.detail = std::string("detail ") + c.given;
    clstatus::Report out;
    ASSERT_TRUE(Decode(clstatus::EncodeReport(in), &out, nullptr)) << c.given;
    EXPECT_EQ(out.name, c.written) << c.given;
    EXPECT_EQ(out.detail, std::string("detail ") + c.written) << c.given;
  }
}

TEST(StatusReport, ALaterFormatIsReadForWhatItShares) {
  // Holds name, role, state, group and port, and leaves out most of what EncodeReport writes, so
  // the missing members must not cause a refusal. The unknown member has a nested value, which has
  // to be skipped as a whole.
  const std::string text =
      R"({"colourlink-status":7,"name":"n","role":"server","state":"sending",)"
      R"("group":"239.1.2.3","port":5,"new-member":{"x":[1,2]},"fps":30})";
  clstatus::Report out;
  ASSERT_TRUE(Decode(text, &out, nullptr));
  EXPECT_EQ(out.format, 7);
  EXPECT_TRUE(out.server);
  EXPECT_DOUBLE_EQ(out.framesPerSecond, 30);
}

struct RefusedCase {
  const char* label;
  // A std::string and not a char pointer, since one case contains NUL bytes.
  std::string text;
  clstatus::Refusal why;
};
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.label; }

class Refused : public testing::TestWithParam<RefusedCase> {};

TEST_P(Refused, LeavesTheReportUntouchedAndSaysWhy) {
  clstatus::Report out;
  // A mark that decoding must not overwrite: a caller can reuse its last report after a refusal
  // without finding it half replaced.
  out.name = "untouched";
  clstatus::Refusal why = clstatus::Refusal::none;
  EXPECT_FALSE(Decode(GetParam().text, &out, &why));
  EXPECT_EQ(why, GetParam().why);
  EXPECT_EQ(out.name, "untouched");
}

// An empty datagram, as a socket hands it over with no buffer behind it: refused, and
// nothing read (the sanitizers' build sees any read).
TEST(StatusReport, AnEmptyDatagramWithoutABufferIsNoJson) {
  clstatus::Report out;
  clstatus::Refusal why = clstatus::Refusal::none;
  // Calls DecodeReport directly, because the Decode helper takes a std::string, whose data() is
  // not null even when it is empty.
  EXPECT_FALSE(clstatus::DecodeReport(nullptr, 0, &out, &why));
  EXPECT_EQ(why, clstatus::Refusal::notJson);
}

// Has the members a report needs but no closing brace. Cases append one member and close the
// object, so the appended member is the only possible fault; CutShort uses it as it is.
const std::string kHead = R"({"colourlink-status":1,"name":"n","role":"client",)"
                          R"("state":"following","group":"239.1.2.3","port":20290)";

// The reasons follow the depth reached: notJson for text that does not parse, notReport for JSON
// without a usable version, badMember for a report with a wrong or missing member. VersionZero
// also lacks a role yet gives notReport, so the version is judged first. Several numbers are one
// past their limit: 65536, 2147483648 and 4294967296. ColourRecord gives its length of 16, since
// otherwise the string would end at the first NUL.
INSTANTIATE_TEST_SUITE_P(
    Datagrams, Refused,
    testing::Values(
        RefusedCase{"Empty", "", clstatus::Refusal::notJson},
        RefusedCase{"ColourRecord", std::string("\xC8\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 16),
                    clstatus::Refusal::notJson},
        RefusedCase{"CutShort", kHead, clstatus::Refusal::notJson},
        RefusedCase{"IllFormedUtf8", kHead + R"(,"detail":")" + "\xFF" + "\"}",
                    clstatus::Refusal::notJson},
        RefusedCase{"Oversized", kHead + ",\"detail\":\"" + std::string(1100, 'x') + "\"}",
                    clstatus::Refusal::tooLong},
        RefusedCase{"Array", "[1,2,3]", clstatus::Refusal::notReport},
        RefusedCase{"ForeignObject", R"({"hello":"world"})", clstatus::Refusal::notReport},
        RefusedCase{"VersionZero", R"({"colourlink-status":0,"name":"n"})",
                    clstatus::Refusal::notReport},
        RefusedCase{"VersionAsText", R"({"colourlink-status":"1"})", clstatus::Refusal::notReport},
        RefusedCase{"NoName", R"({"colourlink-status":1,"role":"client","state":"following",)"
                              R"("group":"g","port":1})",
                    clstatus::Refusal::badMember},
        RefusedCase{"UnknownRole", R"({"colourlink-status":1,"name":"n","role":"relay",)"
                                   R"("state":"following","group":"g","port":1})",
                    clstatus::Refusal::badMember},
        RefusedCase{"UnknownState", R"({"colourlink-status":1,"name":"n","role":"client",)"
                                    R"("state":"dozing","group":"g","port":1})",
                    clstatus::Refusal::badMember},
        RefusedCase{"PortTooLarge", R"({"colourlink-status":1,"name":"n","role":"client",)"
                                    R"("state":"following","group":"g","port":65536})",
                    clstatus::Refusal::badMember},
        RefusedCase{"PortNegative", R"({"colourlink-status":1,"name":"n","role":"client",)"
                                    R"("state":"following","group":"g","port":-1})",
                    clstatus::Refusal::badMember},
        RefusedCase{"ColourOfTwo", kHead + R"(,"colour":[1,2]})", clstatus::Refusal::badMember},
        RefusedCase{"ColourOutOfRange", kHead + R"(,"colour":[1,2,2147483648]})",
                    clstatus::Refusal::badMember},
        RefusedCase{"ColourAsFractions", kHead + R"(,"colour":[1.5,2,3]})",
                    clstatus::Refusal::badMember},
        RefusedCase{"NegativeRate", kHead + R"(,"fps":-3})", clstatus::Refusal::badMember},
        RefusedCase{"FullscreenAsNumber", kHead + R"(,"fullscreen":1})",
                    clstatus::Refusal::badMember},
        RefusedCase{"ProblemsAsText", kHead + R"(,"problems":"x"})", clstatus::Refusal::badMember},
        RefusedCase{"ProblemOfNumber", kHead + R"(,"problems":["a",2]})", clstatus::Refusal::badMember},
        RefusedCase{"TooManyProblems", kHead + R"(,"problems":["a","b","c","d"]})",
                    clstatus::Refusal::badMember},
        RefusedCase{"BackupAsNumber", kHead + R"(,"backup":1})", clstatus::Refusal::badMember},
        RefusedCase{"StartedNegative", kHead + R"(,"started":-1})", clstatus::Refusal::badMember},
        RefusedCase{"CounterTooLarge", kHead + R"(,"counter":4294967296})",
                    clstatus::Refusal::badMember}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.label); });

// Keyed reports: the JSON text, a NUL, the tag. What a reader with and without the key
// makes of each kind of datagram.
clkey::Key KeyOf(unsigned char fill) {
  unsigned char secret[clkey::kKeyBytes];
  // sizeof covers the whole secret because it is an array here; through a pointer parameter it
  // would fill only a few bytes.
  std::memset(secret, fill, sizeof secret);
  return clkey::Key(secret);
}

enum class Sent { keyed, otherKey, plain };
struct KeyedCase {
  const char* label;
  Sent sent;
  // Says nothing about a reader without a key, which has its own column.
  clstatus::KeyedRefusal withKey;  // what a reader with the room's key makes of it
  bool plainReads;                 // whether a reader without a key takes it as a report (ignoring a tag)
};
void PrintTo(const KeyedCase& c, std::ostream* os) { *os << c.label; }

class Keyed : public testing::TestWithParam<KeyedCase> {};

TEST_P(Keyed, OnlyTheRoomsKeyOpensAReportAndAReaderWithoutAKeyIgnoresTheTag) {
  const KeyedCase& c = GetParam();
  const clkey::Key room = KeyOf(0x5a);
  const clstatus::Report in = FullReport();
  // The two keys come from the bytes 5a and 5b, which differ only in the lowest bit, so keys that
  // are nearly alike must still not open each other's reports.
  const std::string datagram = c.sent == Sent::plain      ? clstatus::EncodeReport(in)
                               : c.sent == Sent::keyed    ? clstatus::EncodeKeyedReport(in, room)
                                                          : clstatus::EncodeKeyedReport(in, KeyOf(0x5b));
  std::size_t text = 0;
  EXPECT_EQ(clstatus::OpenKeyedReport(room, datagram.data(), datagram.size(), &text), c.withKey);
  if (c.withKey == clstatus::KeyedRefusal::none) {
    clstatus::Report out;
    // Decodes only the first `text` bytes, the length that opening the report gave. That length is
    // used only after a result of none.
    ASSERT_TRUE(clstatus::DecodeReport(datagram.data(), text, &out));
    EXPECT_EQ(out.instanceId, in.instanceId);
    EXPECT_EQ(out.startedAt, in.startedAt);
    EXPECT_EQ(out.sequence, in.sequence);
    // Text and trailer account for the whole datagram, with nothing left between or after them.
    EXPECT_EQ(text + clstatus::kKeyedTrailerBytes, datagram.size());
  }
  clstatus::Report plain;
  clstatus::Refusal why = clstatus::Refusal::none;
  // Gets the whole datagram, separator and tag included. This lets keyed and unkeyed instances
  // share a port: a reader without a key can still show a report, though it cannot tell whose key
  // made it.
  EXPECT_EQ(Decode(datagram, &plain, &why), c.plainReads);
  if (c.plainReads) {
    EXPECT_EQ(plain.sequence, in.sequence);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Reports, Keyed,
    testing::Values(KeyedCase{"KeyedWithTheRoomsKey", Sent::keyed, clstatus::KeyedRefusal::none, true},
                    KeyedCase{"KeyedWithAnotherKey", Sent::otherKey, clstatus::KeyedRefusal::badTag, true},
                    KeyedCase{"PlainToAKeyedReader", Sent::plain, clstatus::KeyedRefusal::notKeyed, true}),
    [](const testing::TestParamInfo<KeyedCase>& info) { return std::string(info.param.label); });

// Every bit matters: of the text (a changed member), of the NUL (no trailer any more) and
// of the tag.
TEST(KeyedReport, AFlippedBitInTheTextTheSeparatorOrTheTagIsRefused) {
  const clkey::Key room = KeyOf(0x5a);
  const std::string good = clstatus::EncodeKeyedReport(FullReport(), room);
  // The trailer has a fixed length, so the separator is found by counting back from the end and
  // not by searching for the first NUL.
  const std::size_t nul = good.size() - clstatus::kKeyedTrailerBytes;
  ASSERT_EQ(good[nul], '\0');
  for (std::size_t bit = 0; bit < 8 * good.size(); ++bit) {
    std::string d = good;
    // Flips a single bit; the XOR works on int, hence the cast back to char.
    d[bit / 8] = static_cast<char>(d[bit / 8] ^ (1 << (bit % 8)));
    std::size_t text = 0;
    // Only damage to the separator makes the report count as not keyed. A space in the text, 0x20,
    // turns into a NUL when its bit 5 is flipped, and the answer must still be badTag, not another
    // place to split.
    const clstatus::KeyedRefusal want =
        bit / 8 == nul ? clstatus::KeyedRefusal::notKeyed : clstatus::KeyedRefusal::badTag;
    // Fatal, so a general failure stops at the first bit instead of being repeated for thousands
    // of them.
    ASSERT_EQ(clstatus::OpenKeyedReport(room, d.data(), d.size(), &text), want) << "bit " << bit;
  }
}

TEST(KeyedReport, LongTextsGiveWaySoThatTheTagFitsTheDatagram) {
  const clkey::Key room = KeyOf(0x5a);
  clstatus::Report in = FullReport();
  in.name = std::string(500, 'n');
  in.detail = std::string(5000, 'x');
  // With the other texts these ask for far more than one datagram. The encoder has to leave room
  // for the trailer when it shortens them, because a tag cut off would make the report unreadable
  // to a keyed reader.
  in.problems = {std::string(400, 'p'), std::string(400, 'q'), std::string(400, 'r')};
  in.address = in.programVersion = in.platform = in.group = in.interfaceText = std::string(300, 'v');
  const std::string datagram = clstatus::EncodeKeyedReport(in, room);
  EXPECT_LE(datagram.size(), clstatus::kMaxReportBytes);
  std::size_t text = 0;
  ASSERT_EQ(clstatus::OpenKeyedReport(room, datagram.data(), datagram.size(), &text), clstatus::KeyedRefusal::none);
  clstatus::Report out;
  // The shortened text must still be a complete report, not only carry a valid tag.
  EXPECT_TRUE(clstatus::DecodeReport(datagram.data(), text, &out));
  // A tag cut off or a datagram padded past it is no keyed report.
  EXPECT_EQ(clstatus::OpenKeyedReport(room, datagram.data(), datagram.size() - 1, &text),
            clstatus::KeyedRefusal::notKeyed);
  // The extra byte shifts the place of the separator onto the first byte of the tag. That byte may
  // happen to be NUL, giving badTag rather than notKeyed, so only a success is ruled out. With one
  // byte less, above, the place falls on the last byte of the JSON, which is never NUL, and the
  // answer is certain.
  const std::string padded = datagram + std::string(1, '\0');
  EXPECT_NE(clstatus::OpenKeyedReport(room, padded.data(), padded.size(), &text), clstatus::KeyedRefusal::none);
}

}  // namespace
