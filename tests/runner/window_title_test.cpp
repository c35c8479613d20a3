// The window title as shown: well-formed UTF-8, control characters as spaces, at most
// kWindowTitleMaxBytes bytes cut between characters.
#include "window_platform.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

const std::string kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Lets the expected strings be counted in characters or replacements instead of bytes: Times(128,
// "\xC3\x89") is 256 bytes. A count of zero or less gives an empty string.
std::string Times(int n, const std::string& part) {
  std::string out;
  for (int i = 0; i < n; ++i) out += part;
  return out;
}

// The texts are std::string, not char pointers, so that a case can hold a NUL byte in the middle.
struct TitleCase {
  const char* what;
  std::string text;
  std::string shown;
};

// GoogleTest finds this by argument-dependent lookup and prints the label, not the raw bytes,
// which may be malformed UTF-8 or 100 KB long.
void PrintTo(const TitleCase& c, std::ostream* os) { *os << c.what; }

class Title : public ::testing::TestWithParam<TitleCase> {};

TEST_P(Title, ShownAs) { EXPECT_EQ(clrunner::WindowTitle(GetParam().text), GetParam().shown); }

// The bound applies to the output: 253 + 3 bytes is exactly 256 and stays, while 254 + 3 is 257,
// so the whole last character goes and 254 remain. A cut sequence such as E2 82 becomes one
// replacement, but overlong forms, surrogates and values past U+10FFFF get one per byte. Literals
// are split after some hex escapes because a following hex digit, as in "\x85" "b", would be read
// as part of the escape. The NUL case passes its length, 6, since a plain literal would end at the
// NUL.
INSTANTIATE_TEST_SUITE_P(
    Texts, Title,
    ::testing::Values(
        TitleCase{"empty", "", ""},
        TitleCase{"ASCII", "colourlink client 1", "colourlink client 1"},
        TitleCase{"two-byte characters", "\xC3\x89" "cran", "\xC3\x89" "cran"},
        TitleCase{"three- and four-byte characters", "\xE2\x82\xAC \xF0\x9F\x98\x80", "\xE2\x82\xAC \xF0\x9F\x98\x80"},
        TitleCase{"tab, line feed, return", "a\tb\nc\rd", "a b c d"},
        TitleCase{"NUL, escape, DEL", std::string("a\0b\x1b" "c\x7f", 6), "a b c "},
        TitleCase{"C1 control U+0085", "a\xC2\x85" "b", "a b"},
        TitleCase{"no-break space U+00A0 stays", "a\xC2\xA0" "b", "a\xC2\xA0" "b"},
        TitleCase{"stray continuation byte", "a\x80" "b", "a" + kReplacement + "b"},
        TitleCase{"byte that never starts a character", "\xFF", kReplacement},
        TitleCase{"cut sequence at the end", "a\xE2\x82", "a" + kReplacement},
        TitleCase{"cut sequence before ASCII", "\xE2\x82" "A", kReplacement + "A"},
        TitleCase{"overlong slash", "\xC0\xAF", kReplacement + kReplacement},
        TitleCase{"overlong three-byte form", "\xE0\x80\xAF", Times(3, kReplacement)},
        TitleCase{"surrogate", "\xED\xA0\x80", Times(3, kReplacement)},
        TitleCase{"beyond U+10FFFF", "\xF4\x90\x80\x80", Times(4, kReplacement)},
        TitleCase{"100 KB", Times(100 * 1024, "x"), Times(256, "x")},
        TitleCase{"bound reached exactly", Times(253, "a") + "\xE2\x82\xAC", Times(253, "a") + "\xE2\x82\xAC"},
        TitleCase{"cut before a three-byte character that would cross the bound",
                  Times(255, "a") + "\xE2\x82\xAC" + "b", Times(255, "a")},
        TitleCase{"cut two bytes into a three-byte character", Times(254, "a") + "\xE2\x82\xAC", Times(254, "a")},
        TitleCase{"100 KB of two-byte characters", Times(50 * 1024, "\xC3\x89"), Times(128, "\xC3\x89")},
        TitleCase{"a replacement counts its three bytes", Times(254, "a") + "\xFF", Times(254, "a")}));

struct Latin1Case {
  std::string utf8;
  bool ok;
  std::string latin1;
};

// The cases sit on both sides of the limit: C3 BF is U+00FF, the last character that fits in one
// byte, and C4 80 is U+0100, the first that doesn't.
TEST(Latin1, OfTitles) {
  const Latin1Case cases[] = {
      {"", true, ""},
      {"colourlink", true, "colourlink"},
      {"\xC3\x89" "cran", true, "\xC9" "cran"},
      {"\xC3\xBF", true, "\xFF"},
      {"\xC4\x80", false, ""},       // U+0100
      {"a\xE2\x82\xAC", false, ""},  // U+20AC
  };
  for (const Latin1Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    std::string latin1;
    EXPECT_EQ(clrunner::Latin1Of(c.utf8, &latin1), c.ok);
    // After a refused conversion the output string is left unchecked, so these cases promise
    // nothing about its contents.
    if (c.ok) {
      EXPECT_EQ(latin1, c.latin1);
    }
  }
}

}  // namespace
