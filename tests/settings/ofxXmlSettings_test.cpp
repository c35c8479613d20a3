// The settings reader: tag paths, defaults, the value buffer, loading over an earlier tree,
// the files that loading refuses and why, and the writing operations' round trips through
// a file. What the role settings read from the two configuration files is checked where
// users see it, in networkManager_test.
#include "ofxXmlSettings.h"

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

#include "settings_depth.h"
#include "stdout_capture.h"
#include "instance_folder.h"

namespace {

// Exposes the protected path walk.
class ProbeSettings : public ofxXmlSettings {
 public:
  using ofxXmlSettings::readTag;
};

// ---------------------------------------------------------------------------------------
// tokenize

struct TokenizeCase {
  const char* text;
  // Each character counts as a separator on its own: with ",;" the text "a,b;;c" gives a, b and c,
  // so a mixed run such as ";," would also be one cut.
  const char* separators;
  std::vector<std::string> names;
};

void PrintTo(const TokenizeCase& c, std::ostream* os) { *os << '"' << c.text << "\" by \"" << c.separators << '"'; }

class Tokenize : public ::testing::TestWithParam<TokenizeCase> {};

// Runs at the start, in the middle and at the end of a text yield no empty names, so ":::" gives
// an empty list. The empty text is the exception: it gives one name, itself empty. Callers that
// take a path therefore have to handle both an empty list and an empty name.
TEST_P(Tokenize, SplitsAtRunsOfSeparators) {
  EXPECT_EQ(tokenize(GetParam().text, GetParam().separators), GetParam().names);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Tokenize,
    ::testing::Values(TokenizeCase{"params:network:ip", ":", {"params", "network", "ip"}},
                      TokenizeCase{"a", ":", {"a"}},
                      TokenizeCase{"a::b:", ":", {"a", "b"}},
                      TokenizeCase{":a:b", ":", {"a", "b"}},
                      TokenizeCase{":::a:::b:::", ":", {"a", "b"}},
                      TokenizeCase{":", ":", {}},
                      TokenizeCase{":::", ":", {}},
                      TokenizeCase{"", ":", {""}},
                      TokenizeCase{"a b", ":", {"a b"}},
                      TokenizeCase{"a,b;;c", ",;", {"a", "b", "c"}},
                      TokenizeCase{";a,", ",;", {"a"}}));

const char* const kNet9000 =
    "<?xml version=\"1.0\" ?>\n<params>\n  <network>\n    <ip>239.0.0.1</ip>\n"
    "    <port>9000</port>\n  </network>\n</params>\n";

// ---------------------------------------------------------------------------------------
// General reads over one loaded file.

class Reads : public ::testing::Test {
 protected:
  // Writes under data/ but loads by the bare name, since loadFile puts "data/" before a relative
  // path. A failed assertion here returns from this helper only; the calling test goes on with
  // whatever tree there is.
  void load(const std::string& xml) {
    ASSERT_TRUE(work.ok());
    work.write("data/test.xml", xml);
    ASSERT_TRUE(settings.loadFile("test.xml"));
  }
  cltest::WorkDir work;
  ProbeSettings settings;
};

// No tree has been loaded, so each read falls through to its default. The type of the default
// picks the overload, and the empty path and the path of separators alone must come out the same
// way as a missing tag.
TEST_F(Reads, BeforeAnyLoadGiveDefaults) {
  ProbeSettings fresh;
  EXPECT_EQ(fresh.getValue("params:amServer", 7, 0), 7);
  EXPECT_FLOAT_EQ(fresh.getValue("params:amServer", 2.5, 0), 2.5f);
  EXPECT_EQ(fresh.getValue("params:amServer", std::string("x"), 0), "x");
  EXPECT_EQ(fresh.getValue("params:amServer", "literal", 0), "literal");  // picks the string form
  EXPECT_EQ(fresh.getValue("", 7, 0), 7);
  EXPECT_EQ(fresh.getValue(":", 7, 0), 7);
  EXPECT_EQ(fresh.getPushLevel(), 0);
}

TEST_F(Reads, SeparatorRunsReadTheSameElement) {
  load(kNet9000);
  for (const char* path : {"params:network:ip", "params::network:ip", ":params:network:ip:", "::params:::network::ip::"}) {
    EXPECT_EQ(settings.getValue(path, std::string("none"), 0), "239.0.0.1") << path;
  }
}

TEST_F(Reads, PathsWithoutNamesGiveTheDefault) {
  load("<?xml version=\"1.0\" ?><params>5</params>");
  for (const char* path : {"", ":", ":::"}) {
    EXPECT_EQ(settings.getValue(path, 7, 0), 7) << '"' << path << '"';
  }
}

TEST_F(Reads, ElementIndexChoosesAtTheFirstLevelOnly) {
  // Two a elements with two b each, and a different number in every place, so the number read
  // tells which way the walk went. Index 1 must give 3, the first b of the second a: 2 would mean
  // the index was used for b, and 4 that it was used at both levels.
  load("<a><b><c>1</c></b><b><c>2</c></b></a>"
       "<a><b><c>3</c></b><b><c>4</c></b></a>");
  EXPECT_EQ(settings.getValue("a:b:c", 0, 0), 1);
  EXPECT_EQ(settings.getValue("a:b:c", 0, 1), 3);
  // A negative index reads the first element, while one past the last (2, with two a elements)
  // gives the default.
  EXPECT_EQ(settings.getValue("a:b:c", 0, -5), 1);
  EXPECT_EQ(settings.getValue("a:b:c", 99, 2), 99);
}

TEST_F(Reads, DuplicateNamesDeeperReadTheFirst) {
  // Only the first name takes the index; below it the first match is followed. For "params:n:v"
  // that means the first n and its first v, 3, with neither the sibling 4 nor the second n's 5 in
  // reach.
  load("<params><x>1</x><x>2</x><n><v>3</v><v>4</v></n><n><v>5</v></n></params>");
  EXPECT_EQ(settings.getValue("params:x", 0, 0), 1);
  EXPECT_EQ(settings.getValue("params:n:v", 0, 0), 3);
  // The index is for "params", of which there is one.
  EXPECT_EQ(settings.getValue("params:x", 0, 1), 0);
}

TEST_F(Reads, NumbersConvertLikeTheCLibrary) {
  // The texts end in or hold something that is no number. As an integer "0x1E" stops at the x and
  // gives 0, and "1e3" stops at the e and gives 1, though the same text read as a real gives 1000.
  // A lone "-" gives 0 and not the default 7, because the element does have a value; the default
  // is for elements without one.
  load("<p><a>12abc</a><b>0x1E</b><c>1e3</c><d> -42 </d><e>2.5x</e><f>-</f></p>");
  EXPECT_EQ(settings.getValue("p:a", 7, 0), 12);
  EXPECT_EQ(settings.getValue("p:b", 7, 0), 0);
  EXPECT_EQ(settings.getValue("p:c", 7, 0), 1);
  EXPECT_EQ(settings.getValue("p:d", 7, 0), -42);
  EXPECT_EQ(settings.getValue("p:f", 7, 0), 0);
  EXPECT_FLOAT_EQ(settings.getValue("p:c", 7.0, 0), 1000.0f);
  EXPECT_FLOAT_EQ(settings.getValue("p:e", 7.0, 0), 2.5f);
  EXPECT_FLOAT_EQ(settings.getValue("p:f", 7.0, 0), 0.0f);
  EXPECT_FLOAT_EQ(settings.getValue("p:missing", 0.1, 0), 0.1f);
  // decltype does not run the call, so this checks only the overload that a double default
  // selects, and fails at compile time if its return type changes.
  static_assert(std::is_same<decltype(settings.getValue("", 0.0, 0)), float>::value, "the real read is single precision");
}

// The same relative path is read twice because a read that left the level at "network" would make
// the second one miss. The last read shows the other side: with the level at params, a path that
// starts with params again finds nothing.
TEST_F(Reads, DoNotMoveTheCurrentLevel) {
  load(kNet9000);
  ASSERT_TRUE(settings.pushTag("params", 0));
  EXPECT_EQ(settings.getValue("network:port", 0, 0), 9000);
  EXPECT_EQ(settings.getValue("network:port", 0, 0), 9000);
  EXPECT_EQ(settings.getValue("params:network:port", 0, 0), 0);
}

struct LongTextCase {
  size_t length;
  // Characters that come back. From 1024 on this stays at 1023, since the terminating zero takes
  // the last byte of the buffer.
  size_t kept;
};

void PrintTo(const LongTextCase& c, std::ostream* os) { *os << c.length << " characters"; }

class LongText : public ::testing::TestWithParam<LongTextCase> {
 protected:
  cltest::WorkDir work;
};

// The cut is checked twice: through getValue, which returns a string, and through readTag, which
// writes straight into the caller's buffer and so could overrun it.
TEST_P(LongText, IsCutToTheBufferAndNeverWritesPastIt) {
  ASSERT_TRUE(work.ok());
  std::string text;
  // A repeating alphabet and not one letter, so that text with characters lost or moved differs
  // from the expected prefix even when its length is right.
  for (size_t i = 0; i < GetParam().length; ++i) text += static_cast<char>('a' + i % 26);
  work.write("data/long.xml", "<p><v>" + text + "</v></p>");
  ProbeSettings settings;
  ASSERT_TRUE(settings.loadFile("long.xml"));

  EXPECT_EQ(settings.getValue("p:v", std::string(), 0), text.substr(0, GetParam().kept));

  // Both members are char arrays, so no padding lies between them and a write one byte past buffer
  // lands in guard[0], where the loop at the end finds it.
  struct {
    char buffer[ofxXmlSettings::kValueBufferSize];
    char guard[64];
  } area;
  std::memset(area.buffer, 0, sizeof area.buffer);
  std::memset(area.guard, 0x5A, sizeof area.guard);
  ASSERT_TRUE(settings.readTag("p:v", area.buffer, 0));
  EXPECT_EQ(std::string(area.buffer), text.substr(0, GetParam().kept));
  for (char c : area.guard) ASSERT_EQ(c, 0x5A);
}

INSTANTIATE_TEST_SUITE_P(Lengths, LongText,
                         ::testing::Values(LongTextCase{1023, 1023}, LongTextCase{1024, 1023},
                                           LongTextCase{1025, 1023}, LongTextCase{20000, 1023}));

// None of these paths leads to a value: an element with no content, one whose text comes after a
// comment, a missing one, one that holds only elements, and an empty path. readTag must then
// return false and write nothing, not even a terminating zero, so a caller can keep a default in
// the buffer.
TEST_F(Reads, ReadTagLeavesTheBufferAloneWithoutAValue) {
  load("<p><empty/><comment><!-- c -->1</comment><v>ok</v></p>");
  for (const char* path : {"p:empty", "p:comment", "p:missing", "p", ""}) {
    char buffer[ofxXmlSettings::kValueBufferSize];
    // The fill has no zero byte, so a write of any other byte, a terminator included, shows in the
    // loop below.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_FALSE(settings.readTag(path, buffer, 0)) << path;
    for (char c : buffer) ASSERT_EQ(c, 'x') << path;
  }
  char buffer[ofxXmlSettings::kValueBufferSize] = {};
  EXPECT_TRUE(settings.readTag("p:v", buffer, 0));
  EXPECT_STREQ(buffer, "ok");
}

// ---------------------------------------------------------------------------------------
// Tables of files: each case names itself and gets a working directory of its own.

template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  // GoogleTest builds the test's name from this, so a case's name must be unique in its table and
  // hold only letters, digits and underscores.
  return info.param.name;
}

// A template rather than one shared class: each table has its own Case type, so Reload, Refusal,
// Nesting and Width become distinct fixture classes, and GoogleTest wants one class for each suite
// name. A fixture is built anew for every case, and its folder with it.
template <typename Case>
class FileTable : public ::testing::TestWithParam<Case> {
 protected:
  cltest::WorkDir work;
};

// ---------------------------------------------------------------------------------------
// A second loadFile on the same object.

struct ReloadCase {
  const char* name;
  // Text of data/two.xml. An empty string still makes a file, of no bytes, and that has another
  // outcome than a missing one: the earlier tree goes.
  const char* second;  // nullptr: missing
  bool loaded;
  // The value -9 here and below is the default the test passes to getValue, and means that the
  // tree has no such element.
  int first;   // "params:first" after the second load
  int second_; // "params:second" after the second load
};

void PrintTo(const ReloadCase& c, std::ostream* os) { *os << c.name; }

using Reload = FileTable<ReloadCase>;

// There are three outcomes. A file that cannot be opened leaves the first tree as it was; one that
// parses replaces it; one that the parser gives up on also replaces it, with whatever was read
// before the fault. A false result from loadFile therefore does not say by itself whether the old
// values are still there.
TEST_P(Reload, KeepsOrReplacesTheEarlierTree) {
  ASSERT_TRUE(work.ok());
  const ReloadCase& c = GetParam();
  work.write("data/one.xml", "<params><first>1</first></params>");
  if (c.second) work.write("data/two.xml", c.second);
  ofxXmlSettings settings;
  ASSERT_TRUE(settings.loadFile("one.xml"));
  EXPECT_EQ(settings.loadFile("two.xml"), c.loaded);
  EXPECT_EQ(settings.getValue("params:first", -9, 0), c.first);
  EXPECT_EQ(settings.getValue("params:second", -9, 0), c.second_);
}

// The two malformed files differ only in where the fault stands. With the value before "<x y=>"
// the 2 is in the tree although the load failed; with the fault first, neither value is found.
INSTANTIATE_TEST_SUITE_P(
    Cases, Reload,
    ::testing::Values(ReloadCase{"SecondFileLoads", "<params><second>2</second></params>", true, -9, 2},
                      ReloadCase{"SecondFileMissing", nullptr, false, 1, -9},
                      ReloadCase{"SecondFileMalformedAfterValue", "<params><second>2</second><x y=></params>", false,
                                 -9, 2},
                      ReloadCase{"SecondFileMalformedBeforeValue", "<params><x y=><second>2</second></params>", false,
                                 -9, -9},
                      ReloadCase{"SecondFileNotXml", "just words", false, -9, -9},
                      ReloadCase{"SecondFileEmpty", "", false, -9, -9}),
    CaseName<ReloadCase>);

TEST(ReloadSpecial, PathThroughAFileKeepsTheEarlierTree) {
  cltest::WorkDir work;
  ASSERT_TRUE(work.ok());
  work.write("data/one.xml", "<params><first>1</first></params>");
  ofxXmlSettings settings;
  ASSERT_TRUE(settings.loadFile("one.xml"));
  EXPECT_FALSE(settings.loadFile("one.xml/two.xml"));  // fails to open even for root
  EXPECT_EQ(settings.getValue("params:first", -9, 0), 1);
}

TEST(ReloadSpecial, DirectoryInPlaceOfTheFileKeepsTheEarlierTree) {
  cltest::WorkDir work;
  ASSERT_TRUE(work.ok());
  work.write("data/one.xml", "<params><first>1</first></params>");
  // Writing a file below dir.xml makes dir.xml itself a directory, which on some platforms can be
  // opened like a file and fails only later.
  work.write("data/dir.xml/inside", "x");
  ofxXmlSettings settings;
  ASSERT_TRUE(settings.loadFile("one.xml"));
  EXPECT_FALSE(settings.loadFile("dir.xml"));
  EXPECT_EQ(settings.getValue("params:first", -9, 0), 1);
}

TEST(ReloadSpecial, AbsolutePathIsNotPrefixed) {
  cltest::WorkDir work;
  ASSERT_TRUE(work.ok());
  std::string path = work.write("elsewhere/a.xml", "<params><v>3</v></params>");
#ifdef _WIN32
  // Only "/" makes a path absolute, and on Windows it roots the path at the current drive;
  // a drive letter gets the prefix like any relative name. Wine alone reads such a path as
  // one below the Unix root.
  if (GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr) {
    GTEST_SKIP() << "under Wine a path that begins with \"/\" is a Unix path";
  }
  // Drops the drive letter and turns the separators round, so that "C:\t\a.xml" becomes
  // "/t/a.xml". This finds the file only while the folder is on the current drive.
  if (path.size() > 2 && path[1] == ':') path.erase(0, 2);
  for (char& c : path) c = c == '\\' ? '/' : c;
#endif
  ofxXmlSettings settings;
  ASSERT_TRUE(settings.loadFile(path)) << path << ": " << settings.loadError();
  EXPECT_EQ(settings.getValue("params:v", 0, 0), 3);
  EXPECT_FALSE(settings.loadFile("elsewhere/a.xml"));  // becomes data/elsewhere/a.xml
}

// The position and the push level are separate state. After the second load paths start from the
// document again, so the full path from params works, yet getPushLevel still says 1. Code that
// reloads while pushed can't take the level as a sign of where its paths start.
TEST(ReloadSpecial, LoadReturnsToTheDocumentButKeepsThePushLevel) {
  cltest::WorkDir work;
  ASSERT_TRUE(work.ok());
  work.write("data/one.xml", kNet9000);
  ofxXmlSettings settings;
  ASSERT_TRUE(settings.loadFile("one.xml"));
  ASSERT_TRUE(settings.pushTag("params", 0));
  ASSERT_TRUE(settings.loadFile("one.xml"));
  EXPECT_EQ(settings.getPushLevel(), 1);
  EXPECT_EQ(settings.getValue("params:network:port", 0, 0), 9000);
}

// ---------------------------------------------------------------------------------------
// Files that loadFile refuses before the parser sees them, and the reason it gives.

std::string Nested(int levels, const std::string& open = "<a>", const std::string& close = "</a>") {
  // Repeats all the opening texts, then all the closing ones: two levels give "<a><a></a></a>".
  // With an empty close the elements stay open, and with an open text that closes itself the
  // result is a row of siblings and not a nest.
  std::string text;
  for (int i = 0; i < levels; ++i) text += open;
  for (int i = 0; i < levels; ++i) text += close;
  return text;
}

// A well-formed file of exactly `bytes` bytes: a value, then a comment that fills the rest.
std::string OfSize(std::size_t bytes) {
  std::string text = "<params><second>2</second></params><!--";
  // The text so far is 39 bytes and the closing mark 3, so 70000 bytes take 69958 fillers. Below
  // 42 bytes the unsigned subtraction would wrap round to a huge count.
  text += std::string(bytes - text.size() - 3, 'x');
  return text + "-->";
}

// A file that cannot be read keeps the earlier tree; one that opens and is refused before
// the parser sees it leaves no tree at all.
struct RefusalCase {
  const char* name;
  // A function and not a text, because some cases need a folder, a FIFO or nothing at all at that
  // path. It runs after the fixture has its working directory.
  std::function<void(const cltest::WorkDir&)> make;  // puts something at data/two.xml
  bool loaded;
  std::string error;  // loadError() after the load; for a parse error, its start
  // Set for a file that was opened and then refused, when the earlier tree must be gone. It is
  // looked at only when loaded is false.
  bool emptied = false;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

std::function<void(const cltest::WorkDir&)> Write(const std::string& text) {
  // Captures the text by value: the closure runs when the test does, long after the argument has
  // gone.
  return [text](const cltest::WorkDir& work) { work.write("data/two.xml", text); };
}

using Refusal = FileTable<RefusalCase>;

TEST_P(Refusal, KeepsOrDropsTheEarlierTreeAndSaysWhy) {
  ASSERT_TRUE(work.ok());
  const RefusalCase& c = GetParam();
  work.write("data/one.xml", "<params><first>1</first></params>");
  c.make(work);
  ofxXmlSettings settings;
  ASSERT_TRUE(settings.loadFile("one.xml"));
  // The first load leaves no error, so any reason found further down comes from the second one.
  EXPECT_EQ(settings.loadError(), "");

  // A load that blocks (a FIFO opened for reading waits for a writer) is released by
  // opening the writing end, so that the test fails instead of hanging.
  auto load = std::async(std::launch::async, [&settings] { return settings.loadFile("two.xml"); });
  // This is a time limit for the large and deep files too: a load that takes longer than 5 s fails
  // the case even if it ends by itself with the right result.
  if (load.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    ADD_FAILURE() << "loadFile still blocked after 5 s";
#ifndef _WIN32
    // O_NONBLOCK keeps this open from waiting in its turn: with no reader at the FIFO it fails at
    // once, hence the check. Opening and closing the writing end gives a waiting reader end of
    // file, so loadFile can return.
    const int writer = open("data/two.xml", O_WRONLY | O_NONBLOCK);
    if (writer >= 0) close(writer);
#endif
  }
  // get() waits for the loading thread to end. Only after it may this thread touch settings, which
  // the other one has been changing.
  EXPECT_EQ(load.get(), c.loaded);
  if (c.loaded) {
    EXPECT_EQ(settings.loadError(), "");
    EXPECT_EQ(settings.getValue("params:second", -9, 0), 2);
  } else if (c.emptied) {
    EXPECT_EQ(settings.loadError().substr(0, c.error.size()), c.error) << settings.loadError();
    EXPECT_EQ(settings.getValue("params:first", -9, 0), -9) << "earlier tree kept";
    // An empty list of names at the top shows that nothing at all is left, neither the old tree
    // nor a part of the refused file.
    EXPECT_EQ(settings.getTagNames(""), std::vector<std::string>{});
  } else {
    // Only the start is compared, so that a case can give the fixed part of a message and leave
    // out the detail that the parser adds.
    EXPECT_EQ(settings.loadError().substr(0, c.error.size()), c.error) << settings.loadError();
    EXPECT_EQ(settings.getValue("params:first", -9, 0), 1) << "earlier tree lost";
  }
}

// One element with `count` attributes, a0="1" and on, then the value that the table reads.
std::string WithAttributes(int count, const std::string& value = "a%d=\"1\"") {
  // The value argument is a printf format that gets the attribute's number, so each attribute has
  // a name of its own. For 100000 of "a%05d=''" each takes 10 bytes with its space, and the whole
  // file 1,000,039 bytes: under the size bound of 1048576, so it is the attribute check that
  // refuses it.
  std::string text = "<params><e";
  // Each formatted attribute has to fit in 63 characters; snprintf cuts a longer one without a
  // word.
  char one[64];
  for (int i = 0; i < count; ++i) {
    std::snprintf(one, sizeof one, value.c_str(), i);
    text += std::string(" ") + one;
  }
  return text + "/><second>2</second></params>";
}

// Windows has no FIFO in its file system.
std::vector<RefusalCase> RefusalCases() {
  // The bounds are tested from both sides. For nesting, params is itself a level, so 255 elements
  // inside it make 256 and load, and 256 inside it make 257 and are refused. The value stands
  // before the deep part, so a tree kept by mistake would show it.
  std::vector<RefusalCase> cases = {
      RefusalCase{"Missing", [](const cltest::WorkDir&) {}, false, "No such file or directory"},
      RefusalCase{"Directory", [](const cltest::WorkDir& w) { w.write("data/two.xml/inside", "x"); }, false,
                  "not a regular file"},
#ifndef _WIN32
      RefusalCase{"Fifo", [](const cltest::WorkDir&) { ASSERT_EQ(mkfifo("data/two.xml", 0600), 0); }, false,
                  "not a regular file"},
#endif
      RefusalCase{"SeventyThousandBytes", Write(OfSize(70000)), true, ""},
      RefusalCase{"AtTheSizeBound", Write(OfSize(ofxXmlSettings::kMaxFileBytes)), true, ""},
      RefusalCase{"OneByteOverTheSizeBound", Write(OfSize(ofxXmlSettings::kMaxFileBytes + 1)), false,
                  "larger than 1048576 bytes", true},
      RefusalCase{"Megabytes", Write(OfSize(4 << 20)), false, "larger than 1048576 bytes", true},
      RefusalCase{"AtTheNestingBound",
                  Write("<params><second>2</second>" + Nested(ofxXmlSettings::kMaxNesting - 1) + "</params>"), true,
                  ""},
      RefusalCase{"OneLevelOverTheNestingBound",
                  Write("<params><second>2</second>" + Nested(ofxXmlSettings::kMaxNesting) + "</params>"), false,
                  "nested deeper than 256 levels", true},
      // 21,000 levels would take the parser seconds, and a hundred thousand overflow its stack.
      RefusalCase{"TensOfThousandsOfLevels", Write(Nested(21000, "<a>", "")), false,
                  "nested deeper than 256 levels", true},
      // Whole UTF-8 characters leave the checks certain of where the parser goes.
      RefusalCase{"Utf8CharactersBeforeManyElements",
                  Write("<params><v x='\xC3\xA9\xE2\x82\xAC'>\xC3\xA9\xF0\x9F\x98\x80</v>" +
                        Nested(ofxXmlSettings::kMaxNesting + 1, "<a x='1'/>", "") + "<second>2</second></params>"),
                  true, ""},
      RefusalCase{"AtTheAttributeBound", Write(WithAttributes(ofxXmlSettings::kMaxAttributes)), true, ""},
      RefusalCase{"OneAttributeOverTheBound", Write(WithAttributes(ofxXmlSettings::kMaxAttributes + 1)), false,
                  "more than 256 attributes in one element", true},
      // A run of lead bytes in a value leads the first checks astray; the bound still holds.
      RefusalCase{"LeadBytesInAValueOverTheAttributeBound",
                  Write([] {
                    // Starts from 257 attributes and changes only the value of one of them, so the
                    // count stays one over the bound. Searching for the whole a65="1" finds that
                    // attribute and no other.
                    std::string text = WithAttributes(ofxXmlSettings::kMaxAttributes + 1);
                    const std::string one = "a65=\"1\"";
                    return text.replace(text.find(one), one.size(), "a65=\"" + std::string(59, '\xC2') + "65\"");
                  }()),
                  false, "more than 256 attributes in one element", true},
      // A megabyte of attributes on one element would take the parser minutes.
      RefusalCase{"AMegabyteOfAttributes", Write(WithAttributes(100000, "a%05d=''")), false,
                  "more than 256 attributes in one element", true},
      RefusalCase{"FailsAtTheFirstByte", Write("x<params/>"), false, "not well-formed XML: ", true}};
  return cases;
}

// The table comes from a function because it holds an #ifndef, and a preprocessor directive inside
// a macro's arguments is undefined behaviour.
INSTANTIATE_TEST_SUITE_P(Cases, Refusal, ::testing::ValuesIn(RefusalCases()), CaseName<RefusalCase>);

// The nesting check must count at least as deep as the parser goes, whatever the markup
// around the elements, and must not count what holds no element.
struct NestingCase {
  const char* name;
  std::string text;
  // Whether the nesting check is what refuses the text. False leaves other outcomes open: the test
  // does not look at loadFile's result, so the parser may still fail on it.
  bool refused;
};

void PrintTo(const NestingCase& c, std::ostream* os) { *os << c.name; }

using Nesting = FileTable<NestingCase>;

// The check runs on the raw text and the parser has its own idea of where elements open and close.
// Where the two differ the check may only err towards deeper, so a text that it lets through is
// measured again by the depth of the tree that was built.
TEST_P(Nesting, NeverCountsShallowerThanTheParser) {
  ASSERT_TRUE(work.ok());
  work.write("data/n.xml", GetParam().text);
  cltest::SettingsDepth settings;
  settings.loadFile("n.xml");
  // Compared with the whole message, so a change to its wording or to the bound has to be made
  // here as well; otherwise each refusal would count as none.
  const bool refused = settings.loadError() == "nested deeper than 256 levels";
  EXPECT_EQ(refused, GetParam().refused) << settings.loadError();
  if (!refused) {
    EXPECT_LE(settings.depth(), ofxXmlSettings::kMaxNesting);
  }
}

// One level more than allowed, 257, the smallest nest that must be refused.
const int kOver = ofxXmlSettings::kMaxNesting + 1;

// The refused texts hide closing marks where they close nothing. In "<a>\xF0</a>" the lead byte
// announces four bytes, so the parser steps over "</a" with it, the element stays open and each
// repeat goes one level deeper. The accepted texts hold up to 500 elements, well over 256, but
// side by side, closed at once or inside comments and CDATA, so a check that merely counted
// opening tags would refuse them.
INSTANTIATE_TEST_SUITE_P(
    Cases, Nesting,
    ::testing::Values(
        NestingCase{"CloseMarksInTexts", Nested(kOver, "<a>/>", "</a>"), true},
        NestingCase{"CloseMarksInQuotedValues", Nested(kOver, "<a x=\"/>\" y='</a>'>", "</a>"), true},
        NestingCase{"CloseTagsInComments", Nested(kOver, "<a><!-- </a> -->", "</a>"), true},
        NestingCase{"CloseTagsInCdata", Nested(kOver, "<a><![CDATA[</a>]]>", "</a>"), true},
        NestingCase{"CommentOpenedByAShortMark", "<!-->" + Nested(kOver) + "-->", false},
        NestingCase{"CloseTagsInDeclarationValues",
                    "<?xml version=\"" + Nested(1, "", "</a></a></a></a>") + "\" ?>" + Nested(kOver), true},
        NestingCase{"Utf8LeadBytesInTexts", "\xEF\xBB\xBF" + Nested(kOver, "<a>\xF0</a>", ""), true},
        NestingCase{"Utf8LeadBytesInValues", "\xEF\xBB\xBF" + Nested(kOver, "<a x=\"\xF0\">", "</a>"), true},
        NestingCase{"SelfClosedSiblings", "<params>" + Nested(500, "<a/><b x='1' />", "") + "</params>", false},
        NestingCase{"ElementsInComments", "<params><!--" + Nested(500) + "--></params>", false},
        NestingCase{"ElementsInCdata", "<params><v><![CDATA[" + Nested(500) + "]]></v></params>", false},
        NestingCase{"DoctypeAndInstructions",
                    "<?xml version='1.0'?><!DOCTYPE p><?pi x?>" + Nested(ofxXmlSettings::kMaxNesting), false},

        NestingCase{"ClosedAgainAndAgain", Nested(500, "<a></a>", ""), false}),
    CaseName<NestingCase>);

// The attribute check must count at least as many attributes on one element as the
// parser reads there, and must not count what is no attribute.
struct WidthCase {
  const char* name;
  std::string text;
  // Whether the attribute check refuses the text. Unlike the nesting table, false here also means
  // that the file has to load without any error.
  bool refused;
};

void PrintTo(const WidthCase& c, std::ostream* os) { *os << c.name; }

using Width = FileTable<WidthCase>;

// Same plan as the nesting test: the check reads raw text, and an accepted file is measured again
// by the widest element that the parser built.
TEST_P(Width, NeverCountsFewerAttributesThanTheParser) {
  ASSERT_TRUE(work.ok());
  work.write("data/w.xml", GetParam().text);
  cltest::SettingsDepth settings;
  settings.loadFile("w.xml");
  const bool refused = settings.loadError() == "more than 256 attributes in one element";
  EXPECT_EQ(refused, GetParam().refused) << settings.loadError();
  if (!refused) {
    // A parser that stopped early would have seen only some of the elements, and the width
    // measured below would prove little.
    EXPECT_EQ(settings.loadError(), "");
    EXPECT_LE(settings.widest(), ofxXmlSettings::kMaxAttributes);
  }
}

// 257, the smallest number of attributes on one element that must be refused.
const int kWide = ofxXmlSettings::kMaxAttributes + 1;

// The accepted cases hold more than 256 of something that must not add up. Four elements of 256
// attributes make 1024 in all, so the count has to start again at each element; the declaration's
// 3 and an element's 256 would make 259; and 300 equals signs in a value or a text are no
// attributes.
INSTANTIATE_TEST_SUITE_P(
    Cases, Width,
    ::testing::Values(
        WidthCase{"UnquotedValues", WithAttributes(kWide, "a%d=1"), true},
        WidthCase{"SpacesAroundTheEqualsSign", WithAttributes(kWide, "a%d =\n'x'"), true},
        WidthCase{"MarkupInQuotedValues", WithAttributes(kWide, "a%d='/></e>'"), true},
        WidthCase{"AfterADeclaration",
                  "<?xml version='1.0' encoding='UTF-8' standalone='yes'?>" + WithAttributes(kWide), true},
        WidthCase{"AfterAStrayUtf8LeadByte", "\xEF\xBB\xBF<p><v>\xF0</v></p>" + WithAttributes(kWide), true},
        WidthCase{"AfterAStrayUtf8LeadByteInAValue", "\xEF\xBB\xBF<p v='\xF0'/>" + WithAttributes(kWide), true},
        WidthCase{"SpreadOverElements",
                  "<params>" + Nested(4, WithAttributes(ofxXmlSettings::kMaxAttributes), "") + "</params>", false},
        WidthCase{"DeclarationAttributesApart",
                  "<?xml version='1.0' encoding='UTF-8' standalone='yes'?>" +
                      WithAttributes(ofxXmlSettings::kMaxAttributes),
                  false},
        WidthCase{"EqualsSignsInValuesAndTexts",
                  "<params a='" + std::string(300, '=') + "'>" + std::string(300, '=') + "</params>", false},
        WidthCase{"EqualsSignsInCommentsAndCdata",
                  "<params><!--" + WithAttributes(kWide) + "--><v><![CDATA[" + WithAttributes(kWide) +
                      "]]></v></params>",
                  false}),
    CaseName<WidthCase>);

// A parse fault differs from a refusal by size, depth or width: the tree keeps what was read
// before it, here the port. The next good load has to clear the message, or a caller would report
// an old fault.
TEST(LoadError, NamesTheParsersFaultAndLine) {
  cltest::WorkDir work;
  ASSERT_TRUE(work.ok());
  work.write("data/bad.xml", "<params>\n  <port>9000</port>\n  <x></y>\n</params>\n");
  work.write("data/good.xml", "<params><port>1</port></params>");
  ofxXmlSettings settings;
  EXPECT_FALSE(settings.loadFile("bad.xml"));
  EXPECT_EQ(settings.loadError(), "not well-formed XML: Error reading end tag. (line 3)");
  EXPECT_EQ(settings.getValue("params:port", 0, 0), 9000);  // what stands before the fault
  EXPECT_TRUE(settings.loadFile("good.xml"));
  EXPECT_EQ(settings.loadError(), "");
}

// An end tag left open is found by the parser only at the next '<'; the line named is the
// tag's own, tabs or spaces before it, and a misspelt end tag keeps its line.
TEST(LoadError, NamesTheLineOfAnEndTagLeftOpen) {
  struct {
    const char* text;
    int line;
  } cases[] = {
      {"<params>\n  <network>\n    <ip>239.255.76.67</ip\n    <port>20290</port>\n  </network>\n</params>\n", 3},
      {"<params>\n\t<network>\n\t\t<ip>239.255.76.67</ip\n\n\t\t<port>20290</port>\n\t</network>\n</params>\n", 3},
      {"<params>\n  <network>\n    <port>20290</port>\n  </netwrok>\n</params>\n", 4},
  };
  cltest::WorkDir work;
  ASSERT_TRUE(work.ok());
  for (const auto& c : cases) {
    work.write("data/bad.xml", c.text);
    ofxXmlSettings settings;
    EXPECT_FALSE(settings.loadFile("bad.xml"));
    EXPECT_EQ(settings.loadError(), "not well-formed XML: Error reading end tag. (line " + std::to_string(c.line) + ")")
        << c.text;
  }
}

// The file is read the way the parser reads one itself: up to the first NUL, with CR LF and
// lone CR turned into LF (seen only where white space is kept, as in CDATA).
TEST(LoadFile, ReadsUpToANulWithLineEndsMadeLf) {
  cltest::WorkDir work;
  ASSERT_TRUE(work.ok());
  // The NUL is added as a char, since a literal with one inside would end there when turned into a
  // string. What follows it is broken on purpose: reading on would make the load fail. CR LF
  // counts as one line end, so "a\r\nb\rc" comes back with two LFs.
  work.write("data/a.xml", std::string("<p><v><![CDATA[a\r\nb\rc]]></v></p>") + '\0' + "<broken");
  ofxXmlSettings settings;
  EXPECT_TRUE(settings.loadFile("a.xml")) << settings.loadError();
  EXPECT_EQ(settings.getValue("p:v", std::string("none"), 0), "a\nb\nc");
}

// The parser steps over a UTF-8 character whole: a lead byte just before the file's first
// NUL must not carry it past the NUL into the rest of the file, which would close the
// element and make a file cut short parse.
TEST(LoadFile, AUtf8LeadByteBeforeTheNulDoesNotReachPastIt) {
  cltest::WorkDir work;
  ASSERT_TRUE(work.ok());
  // The byte 0xF0 opens a four-byte character, and the three bytes after it are the NUL, A and B.
  // Stepping over them would arrive exactly at "</v></p>" and the file would parse; stopped at the
  // NUL, both elements are still open and the load must fail.
  work.write("data/a.xml", std::string("\xEF\xBB\xBF<p><v>x\xF0") + '\0' + "AB</v></p>");
  ofxXmlSettings settings;
  EXPECT_FALSE(settings.loadFile("a.xml"));
  // rfind with position 0 can match only at the start, so this asks whether the message begins
  // with that text.
  EXPECT_EQ(settings.loadError().rfind("not well-formed XML: ", 0), 0u) << settings.loadError();
}

// ---------------------------------------------------------------------------------------
// Writing, saving and moving the current level.

class Writes : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so no test here writes files
  // without its folder.
  void SetUp() override { ASSERT_TRUE(work.ok()); }
  // Saves settings, loads the file into a fresh object and hands that back.
  ofxXmlSettings& roundTrip() {
    settings.saveFile("out.xml");
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function returns a
    // reference. saveFile's own success is checked only by this load.
    EXPECT_TRUE(reloaded.loadFile("out.xml"));
    return reloaded;
  }
  cltest::WorkDir work;
  ofxXmlSettings settings;
  ofxXmlSettings reloaded;
};

// Each write returns 0, as all of them go below the one params element; setValue creates missing
// names and reuses those that exist. A real is saved with six decimals, so 2.5 reads back as the
// text "2.500000".
TEST_F(Writes, SetValueOnAFreshObjectSurvivesTheRoundTrip) {
  EXPECT_EQ(settings.setValue("params:amServer", 1, 0), 0);
  EXPECT_EQ(settings.setValue("params:network:ip", std::string("239.0.0.1"), 0), 0);
  EXPECT_EQ(settings.setValue("params:network:port", 9000, 0), 0);
  EXPECT_EQ(settings.setValue("params:network:scale", 2.5, 0), 0);
  EXPECT_EQ(settings.setValue("params:network:negative", -17, 0), 0);
  EXPECT_EQ(settings.getValue("params:network:port", 0, 0), 9000);  // readable before saving

  ofxXmlSettings& back = roundTrip();
  EXPECT_EQ(back.getValue("params:amServer", 0, 0), 1);
  EXPECT_EQ(back.getValue("params:network:ip", std::string(), 0), "239.0.0.1");
  EXPECT_EQ(back.getValue("params:network:port", 0, 0), 9000);
  EXPECT_EQ(back.getValue("params:network:negative", 0, 0), -17);
  EXPECT_FLOAT_EQ(back.getValue("params:network:scale", 0.0, 0), 2.5f);
  EXPECT_EQ(back.getValue("params:network:scale", std::string(), 0), "2.500000");
  EXPECT_EQ(back.getNumTags("params"), 1);  // one chain, not one per write
}

// Text, child element and comment inside v all go, not just the text, while the neighbour w stays.
// It is checked in memory first and then in the file, since either could be wrong alone.
TEST_F(Writes, SetValueReplacesTheWholeContent) {
  work.write("data/in.xml", "<params><v>old<x>9</x><!-- c --></v><w>keep</w></params>");
  ASSERT_TRUE(settings.loadFile("in.xml"));
  settings.setValue("params:v", 5, 0);
  EXPECT_FALSE(settings.tagExists("params:v:x", 0));

  ofxXmlSettings& back = roundTrip();
  EXPECT_EQ(back.getValue("params:v", std::string(), 0), "5");
  EXPECT_EQ(back.getValue("params:w", std::string(), 0), "keep");
  EXPECT_FALSE(back.tagExists("params:v:x", 0));
}

// Written raw, these characters would break the markup or start an entity, so saving has to escape
// them and loading to turn them back.
TEST_F(Writes, SetValueTextNeedingEscapesSurvives) {
  settings.setValue("p:v", std::string("a<b & \"c\""), 0);
  EXPECT_EQ(roundTrip().getValue("p:v", std::string(), 0), "a<b & \"c\"");
}

TEST_F(Writes, SetValueIndexAddressesTheFirstName) {
  settings.setValue("p:v", 1, 0);
  EXPECT_EQ(settings.setValue("p:v", 2, 1), 1);  // no second p yet: one is created
  // The result is 1 although element 0 was written: it fits the index of the last p, not the one
  // addressed, so it can't be used to find the written element again.
  EXPECT_EQ(settings.setValue("p:v", 3, 0), 1);  // the first p is rewritten
  ofxXmlSettings& back = roundTrip();
  EXPECT_EQ(back.getNumTags("p"), 2);
  EXPECT_EQ(back.getValue("p:v", 0, 0), 3);
  EXPECT_EQ(back.getValue("p:v", 0, 1), 2);
}

// A path without names is told apart by -1, and the tree must stay empty: no element with an empty
// name.
TEST_F(Writes, SetValueWithoutNamesWritesNothing) {
  EXPECT_EQ(settings.setValue(":", 1, 0), -1);
  EXPECT_EQ(settings.getNumTags(""), 0);
  EXPECT_FALSE(settings.tagExists("", 0));
}

// Where setValue reuses the first name, addValue makes a new p each time and returns its index.
// The four values therefore sit in four p elements, and each is read back with its own index. The
// last has an element but no value, so reading it gives the default 7.
TEST_F(Writes, AddValueAppendsAChainEachTime) {
  EXPECT_EQ(settings.addValue("p:v", 1), 0);
  EXPECT_EQ(settings.addValue("p:v", 2.25), 1);
  EXPECT_EQ(settings.addValue("p:v", std::string("three")), 2);
  EXPECT_EQ(settings.addTag("p:empty"), 3);
  ofxXmlSettings& back = roundTrip();
  EXPECT_EQ(back.getNumTags("p"), 4);
  EXPECT_EQ(back.getValue("p:v", 0, 0), 1);
  EXPECT_FLOAT_EQ(back.getValue("p:v", 0.0, 1), 2.25f);
  EXPECT_EQ(back.getValue("p:v", std::string(), 2), "three");
  EXPECT_TRUE(back.tagExists("p:empty", 3));
  EXPECT_EQ(back.getValue("p:empty", 7, 3), 7);
}

// The element itself stays, without content, so it still exists but reads as the default. A
// missing path returns false and must not be created on the way.
TEST_F(Writes, ClearTagContentsEmptiesOnlyAnExistingElement) {
  work.write("data/in.xml", "<p><v>5<x/></v><w>6</w></p>");
  ASSERT_TRUE(settings.loadFile("in.xml"));
  EXPECT_TRUE(settings.clearTagContents("p:v", 0));
  EXPECT_FALSE(settings.clearTagContents("p:missing", 0));
  ofxXmlSettings& back = roundTrip();
  EXPECT_TRUE(back.tagExists("p:v", 0));
  EXPECT_FALSE(back.tagExists("p:v:x", 0));
  EXPECT_EQ(back.getValue("p:v", 7, 0), 7);
  EXPECT_EQ(back.getValue("p:w", 7, 0), 6);
  EXPECT_FALSE(back.tagExists("p:missing", 0));
}

// Index 0 picks the first p, and only its v is removed. That p stays, with w in it, so the second
// p keeps index 1.
TEST_F(Writes, RemoveTagTakesTheChosenElementAndItsChildren) {
  work.write("data/in.xml", "<p><v><x>1</x></v><w>6</w></p><p><v>2</v></p>");
  ASSERT_TRUE(settings.loadFile("in.xml"));
  EXPECT_TRUE(settings.removeTag("p:v", 0));
  EXPECT_FALSE(settings.removeTag("p:missing", 0));
  EXPECT_FALSE(settings.removeTag(":", 0));
  ofxXmlSettings& back = roundTrip();
  EXPECT_FALSE(back.tagExists("p:v", 0));
  EXPECT_EQ(back.getValue("p:w", 0, 0), 6);
  EXPECT_EQ(back.getValue("p:v", 0, 1), 2);
}

struct ExistsCase {
  const char* path;
  // Index of the first name in the path, as for the reads.
  int which;
  bool exists;
};

void PrintTo(const ExistsCase& c, std::ostream* os) { *os << '"' << c.path << "\" index " << c.which; }

class TagExists : public ::testing::TestWithParam<ExistsCase> {
 protected:
  cltest::WorkDir work;
};

// The second params holds only other, so "params:network" with index 1 is false even though the
// first params has a network: the walk does not go back to try another element. Names are matched
// with their case, and a path without names does not exist.
TEST_P(TagExists, NeedsEveryName) {
  ASSERT_TRUE(work.ok());
  work.write("data/in.xml", "<params><network><ip>1</ip></network></params><params><other/></params>");
  ofxXmlSettings settings;
  ASSERT_TRUE(settings.loadFile("in.xml"));
  EXPECT_EQ(settings.tagExists(GetParam().path, GetParam().which), GetParam().exists) << GetParam().path;
}

INSTANTIATE_TEST_SUITE_P(Paths, TagExists,
                         ::testing::Values(ExistsCase{"params", 0, true}, ExistsCase{"params:network:ip", 0, true},
                                           ExistsCase{"::params:network::", 0, true},
                                           ExistsCase{"params:network:port", 0, false},
                                           ExistsCase{"params:network", 1, false}, ExistsCase{"params:other", 1, true},
                                           ExistsCase{"params", 2, false}, ExistsCase{"Params", 0, false},
                                           ExistsCase{"", 0, false}, ExistsCase{":", 0, false}));

TEST_F(Writes, GetNumTagsCountsTheFirstNameAtTheCurrentLevel) {
  work.write("data/in.xml", "<p><v/><v/><w/></p><p/><q/>");
  ASSERT_TRUE(settings.loadFile("in.xml"));
  EXPECT_EQ(settings.getNumTags("p"), 2);
  EXPECT_EQ(settings.getNumTags("p:v"), 2);
  // A leading separator matters here, unlike in the value reads: the name before the first ':' is
  // empty and matches nothing.
  EXPECT_EQ(settings.getNumTags(":p"), 0);
  EXPECT_EQ(settings.getNumTags("v"), 0);
  ASSERT_TRUE(settings.pushTag("p", 0));
  EXPECT_EQ(settings.getNumTags("v"), 2);
  EXPECT_EQ(settings.getNumTags("w"), 1);
}

TEST_F(Writes, PushAndPopMoveTheLevelThatPathsStartFrom) {
  work.write("data/in.xml", "<params><network><ip>a</ip></network></params><params><network><ip>b</ip></network></params>");
  ASSERT_TRUE(settings.loadFile("in.xml"));
  // pushTag moves by one level only and takes just the first name; what follows the ':' is
  // dropped. Index 1 picks the second params, which is why the reads below give b.
  ASSERT_TRUE(settings.pushTag("params:ignored", 1));
  EXPECT_EQ(settings.getPushLevel(), 1);
  EXPECT_EQ(settings.getValue("network:ip", std::string(), 0), "b");
  ASSERT_TRUE(settings.pushTag("network", 0));
  EXPECT_EQ(settings.getPushLevel(), 2);
  EXPECT_EQ(settings.getValue("ip", std::string(), 0), "b");
  EXPECT_EQ(settings.popTag(), 1);
  EXPECT_EQ(settings.getValue("network:ip", std::string(), 0), "b");
  EXPECT_EQ(settings.popTag(), 0);
  EXPECT_EQ(settings.getValue("params:network:ip", std::string(), 0), "a");
  // popTag returns the new level. At the document it has nowhere to go, stays at 0 and does no
  // harm to later reads.
  EXPECT_EQ(settings.popTag(), 0);
  EXPECT_EQ(settings.getValue("params:network:ip", std::string(), 0), "a");
}

TEST_F(Writes, PushTagNotFoundPrintsAndStays) {
  work.write("data/in.xml", kNet9000);
  ASSERT_TRUE(settings.loadFile("in.xml"));
  // Starts as true, so that the check for false proves the call inside the capture ran and
  // returned it.
  bool pushed = true;
  const std::string printed = cltest::StdoutOf([&] { pushed = settings.pushTag("nothing", 0); });
  EXPECT_FALSE(pushed);
  EXPECT_EQ(printed, "pushTag - tag not found\n");
  EXPECT_EQ(settings.getPushLevel(), 0);
  EXPECT_EQ(settings.getValue("params:network:port", 0, 0), 9000);
}

// The path is looked up from the pushed element: network is found below params and gets the port
// beside its ip. A write that started from the document would have made a second network at the
// top, and the full path would not find the port.
TEST_F(Writes, WritesAtAPushedLevelLandBelowIt) {
  work.write("data/in.xml", "<params><network><ip>a</ip></network></params>");
  ASSERT_TRUE(settings.loadFile("in.xml"));
  ASSERT_TRUE(settings.pushTag("params", 0));
  settings.setValue("network:port", 9000, 0);
  settings.popTag();
  ofxXmlSettings& back = roundTrip();
  EXPECT_EQ(back.getValue("params:network:port", 0, 0), 9000);
  EXPECT_EQ(back.getValue("params:network:ip", std::string(), 0), "a");
}

// The element that was pushed into survives empty, and its neighbours are untouched.
TEST_F(Writes, ClearRemovesOnlyWhatIsBelowTheCurrentLevel) {
  work.write("data/in.xml", "<params><network><ip>a</ip></network><keep>1</keep></params>");
  ASSERT_TRUE(settings.loadFile("in.xml"));
  ASSERT_TRUE(settings.pushTag("params", 0));
  ASSERT_TRUE(settings.pushTag("network", 0));
  settings.clear();
  EXPECT_EQ(settings.getNumTags("ip"), 0);
  settings.popTag();
  settings.popTag();
  ofxXmlSettings& back = roundTrip();
  EXPECT_TRUE(back.tagExists("params:network", 0));
  EXPECT_FALSE(back.tagExists("params:network:ip", 0));
  EXPECT_EQ(back.getValue("params:keep", 0, 0), 1);

  // Both pops have brought the level back to the document, so the same call now removes
  // everything.
  settings.clear();
  EXPECT_EQ(settings.getNumTags("params"), 0);
}

// saveFile neither creates folders nor reports here that it failed; the failed load is what shows
// it. The tree in memory must come through unchanged, so that a caller could save it elsewhere.
TEST_F(Writes, SaveIntoAMissingFolderLeavesThingsAlone) {
  settings.setValue("p:v", 1, 0);
  settings.saveFile("no/such/folder/out.xml");
  EXPECT_FALSE(reloaded.loadFile("no/such/folder/out.xml"));
  EXPECT_EQ(settings.getValue("p:v", 0, 0), 1);
}

}  // namespace
