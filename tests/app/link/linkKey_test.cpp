// The room's key: which key files are refused and why, the file --make-key writes, and
// the receiver's rule for keyed datagrams on a driven clock.
#include "linkKey.h"

#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <cstring>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "process.h"

namespace {

// Puts a room key through its file form and then through its use on datagrams. The file tests
// build one key file in a fresh temporary folder and load it, or have one written and read it
// back. The rule tests seal datagrams, spoil some of them, and feed them in order to one receiver,
// so each verdict depends on the steps before it. Time reaches the receiver only as an argument of
// accept, so no test has to wait. The tables hold the expectations, and a new case is usually one
// more row.
const std::string kDigits = "00112233445566778899aabbccddeeff00112233445566778899AABBCCDDEEFF";

// Reads through the stream buffer in binary, so white space and line ends survive for the exact
// size and content checks. A file that cannot be opened gives an empty string.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct FileCase {
  const char* name;
  const char* contents;  // nullptr: no file at all
  mode_t mode;
  bool otherOwner;       // the file belongs to a user that is neither this one nor root
  bool folder;           // a folder stands at the name
  bool accepted;
  // Empty for the accepted rows, which return before it is looked at.
  const char* why;       // part of the refusal
  // Windows checks no permissions, and its C runtime names a folder otherwise.
  bool posixOnly() const { return mode != 0600 || otherOwner || folder; }
};
// Found by googletest through argument-dependent lookup; without it a failure would print the raw
// bytes of the struct.
void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

class KeyFile : public testing::TestWithParam<FileCase> {};

TEST_P(KeyFile, IsRefusedWithOneLineUnlessItIsAKeyOnlyItsOwnerCanUse) {
  const FileCase& c = GetParam();
  cltest::TempDir dir;
  std::string path = dir.path() + "/room.key";
#ifdef _WIN32
  // This also skips OwnerReadOnly, an accepted row, because its mode is not 0600. Missing keeps
  // 0600 in the table and so still runs here.
  if (c.posixOnly()) GTEST_SKIP() << "file modes and owners are checked on Linux only";
  if (c.contents) dir.write("room.key", c.contents);
#else
  if (c.folder) {
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
  } else if (c.contents) {
    dir.write("room.key", c.contents);
    // Set after writing, because the umask may narrow the mode a file is created with.
    ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
    if (c.otherOwner) {
      // Giving a file away needs privilege on Linux, so this row passes only when run as root; the
      // owner is then user 4321. A group of -1 leaves the group as it is.
      ASSERT_EQ(::chown(path.c_str(), ::geteuid() + 4321, static_cast<gid_t>(-1)), 0);
    }
  }
#endif
  clkey::Key key;
  std::string why;
  EXPECT_EQ(clkey::LoadKey(path, &key, &why), c.accepted) << why;
  if (c.accepted) return;
  // A refusal has to name the file in quotes, give its reason and stay on one line.
  EXPECT_NE(why.find("\"" + path + "\""), std::string::npos) << why;
  EXPECT_NE(why.find(c.why), std::string::npos) << why;
  EXPECT_EQ(why.find('\n'), std::string::npos) << why;
}

// kDigits has 64 digits with letters in both cases, so this row also shows that capitals are
// accepted.
const std::string kGood = kDigits + "\n";
const std::string kSpaced = "  " + kDigits + "\r\n\n";
// 63, 65 and 64 characters follow in the next three: one digit missing, one too many, and the
// right length with a "g" in front. The split key has all 64 digits, but its line end is in the
// middle, where trimming the ends does not remove it.
const std::string kShort = kDigits.substr(0, 63) + "\n";
const std::string kLong = kDigits + "0\n";
const std::string kNotHex = "g" + kDigits.substr(1) + "\n";
const std::string kTwoLines = kDigits.substr(0, 32) + "\n" + kDigits.substr(32) + "\n";

// Access for group or others is what refuses a mode, not a difference from 0600: 0400 is accepted,
// while 0640, 0620 and 0602 each add a single bit to 0600 and are refused.
INSTANTIATE_TEST_SUITE_P(
    Files, KeyFile,
    testing::Values(FileCase{"Good", kGood.c_str(), 0600, false, false, true, ""},
                    FileCase{"WhiteSpaceAround", kSpaced.c_str(), 0600, false, false, true, ""},
                    FileCase{"OwnerReadOnly", kGood.c_str(), 0400, false, false, true, ""},
                    FileCase{"Missing", nullptr, 0600, false, false, false, "No such file or directory"},
                    FileCase{"Empty", "", 0600, false, false, false, "too short"},
                    FileCase{"OneDigitShort", kShort.c_str(), 0600, false, false, false, "too short"},
                    FileCase{"OneDigitLong", kLong.c_str(), 0600, false, false, false, "not a key"},
                    FileCase{"NotHexadecimal", kNotHex.c_str(), 0600, false, false, false, "not a key"},
                    FileCase{"SplitOverTwoLines", kTwoLines.c_str(), 0600, false, false, false, "not a key"},
                    FileCase{"ReadableByAll", kGood.c_str(), 0644, false, false, false, "mode 0644"},
                    FileCase{"ReadableByGroup", kGood.c_str(), 0640, false, false, false, "mode 0640"},
                    FileCase{"WritableByGroup", kGood.c_str(), 0620, false, false, false, "mode 0620"},
                    FileCase{"WritableByAll", kGood.c_str(), 0602, false, false, false, "mode 0602"},
                    FileCase{"AnotherUsers", kGood.c_str(), 0600, true, false, false, "belongs to user"},
                    FileCase{"AFolder", nullptr, 0, false, true, false, "not a regular file"}),
    [](const testing::TestParamInfo<FileCase>& info) { return std::string(info.param.name); });

TEST(MakeKey, WritesARandomKeyOnlyItsOwnerCanUseAndNeverOverwrites) {
  cltest::TempDir dir;
  const std::string first = dir.path() + "/a.key";
  const std::string second = dir.path() + "/b.key";
  std::string why;
#ifndef _WIN32
  // The file's mode is 0600 whatever the umask would allow.
  const mode_t mask = ::umask(0);
#endif
  ASSERT_TRUE(clkey::MakeKeyFile(first, &why)) << why;
  ASSERT_TRUE(clkey::MakeKeyFile(second, &why)) << why;
#ifndef _WIN32
  ::umask(mask);
  struct stat status;
  ASSERT_EQ(::stat(first.c_str(), &status), 0);
  // The mask drops the file type and keeps the permission and set-id bits.
  EXPECT_EQ(status.st_mode & 07777, 0600u);
#endif
  const std::string text = ReadAll(first);
  EXPECT_EQ(text.size(), clkey::kKeyFileDigits + 1);
  // The first character that is not a lower-case digit stands right after the last digit; with the
  // size above, that leaves room for just one closing character.
  EXPECT_EQ(text.find_first_not_of("0123456789abcdef"), clkey::kKeyFileDigits);
  EXPECT_NE(text, ReadAll(second));
  clkey::Key key;
  EXPECT_TRUE(clkey::LoadKey(first, &key, &why)) << why;

  // The refused call must leave the first key's text untouched, which the comparison with the
  // earlier read proves.
  EXPECT_FALSE(clkey::MakeKeyFile(first, &why));
  EXPECT_NE(why.find("exists already"), std::string::npos) << why;
  EXPECT_EQ(ReadAll(first), text);
  // Missing parent folders are not created.
  EXPECT_FALSE(clkey::MakeKeyFile(dir.path() + "/no/such/folder/c.key", &why));
}

TEST(KeyFileText, ReadsBackWhatItWrites) {
  unsigned char secret[clkey::kKeyBytes];
  // The bytes run 1, 38, 75 and so on, wrapping at 256 (the eighth is 260 - 256 = 4). They all
  // differ, so a swapped byte shows, and values below 16 check that the leading zero digit is
  // written.
  for (std::size_t i = 0; i < sizeof secret; ++i) secret[i] = static_cast<unsigned char>(i * 37 + 1);
  unsigned char back[clkey::kKeyBytes] = {};
  ASSERT_EQ(clkey::ParseKeyFileText(clkey::KeyFileText(secret), back), 1);
  EXPECT_EQ(std::memcmp(secret, back, sizeof secret), 0);
}

// The receiver's rule on a driven clock.

clkey::Key KeyOf(unsigned char fill) {
  unsigned char secret[clkey::kKeyBytes];
  std::memset(secret, fill, sizeof secret);
  return clkey::Key(secret);
}

using Datagram = std::vector<unsigned char>;

// Takes session and counter from the caller, where keyedSender picks its own, so that steps can
// repeat, skip or go back.
Datagram Sealed(const clkey::Key& key, uint64_t session, uint64_t counter, int32_t red = 7) {
  unsigned char record[clkey::kRecordBytes] = {};
  std::memcpy(record, &red, sizeof red);  // the receiver does not read the record
  Datagram out(clkey::kKeyedSize);
  clkey::Seal(key, record, session, counter, out.data());
  return out;
}

// otherKey, randomTag and fileKeyTag keep the full size and carry a wrong tag; bare, cutShort and
// padded have a wrong length.
enum class Forge { none, otherKey, randomTag, fileKeyTag, bare, cutShort, padded };

struct Step {
  int64_t at;       // ms
  uint64_t session;
  uint64_t counter;
  Forge forge;
  clkey::Verdict expected;
};

struct RuleCase {
  const char* name;
  std::vector<Step> steps;
};
void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }

Datagram Make(const Step& step) {
  const clkey::Key room = KeyOf(0x5a);
  // Every forgery starts as a properly sealed datagram, so the one change made to it is what the
  // verdict answers to.
  Datagram d = Sealed(step.forge == Forge::otherKey ? KeyOf(0x5b) : room, step.session, step.counter);
  switch (step.forge) {
    case Forge::randomTag:
      randombytes_buf(d.data() + clkey::kTagOffset, clkey::kTagBytes);
      break;
    case Forge::fileKeyTag: {
      // The file's key used as it stands: records are tagged under a key of their own.
      unsigned char secret[clkey::kKeyBytes];
      std::memset(secret, 0x5a, sizeof secret);
      // Hashes everything ahead of the tag (record, session and counter) and writes the result
      // over the tag. The receiver must still refuse it.
      crypto_shorthash_siphashx24(d.data() + clkey::kTagOffset, d.data(), clkey::kTagOffset, secret);
      break;
    }
    case Forge::bare:
      d.resize(clkey::kRecordBytes);
      break;
    case Forge::cutShort:
      // One byte less here and one more in padded: the length must match exactly.
      d.resize(clkey::kKeyedSize - 1);
      break;
    case Forge::padded:
      d.push_back(0);
      break;
    default:
      break;
  }
  return d;
}

class Rule : public testing::TestWithParam<RuleCase> {};

// One receiver lives through all the steps of a row, and a mismatch does not stop the row, so
// later mismatches may only follow from the first.
TEST_P(Rule, AppliesOnlyNewerAuthenticRecordsOfTheSessionFollowed) {
  // The default hold, the backup server's own: the steps' times are set against 250 ms.
  clkey::keyedReceiver receiver(KeyOf(0x5a));
  int n = 0;
  for (const Step& step : GetParam().steps) {
    const Datagram d = Make(step);
    EXPECT_EQ(receiver.accept(d.data(), static_cast<long>(d.size()), step.at), step.expected)
        << "step " << n << ": " << clkey::VerdictText(step.expected) << " expected";
    ++n;
  }
}

using V = clkey::Verdict;
constexpr uint64_t kS1 = 0x1111, kS2 = 0x2222, kOld = 0x0bad;

// Silence is counted from the last applied record. With 0 applied, another session is refused at
// 249 and followed at 250; with 200 applied, 449 is still too early. Refused datagrams do not
// extend the hold. A session left behind keeps its highest counter: kS1 stopped at 10, so on its
// return at 600 it gets 10 and 9 refused and 11 applied. Forged tags claim nothing, so kS2 is
// applied at 3 although kS1 was named first.
INSTANTIATE_TEST_SUITE_P(
    Steps, Rule,
    testing::Values(
        RuleCase{"FollowsOneSessionThroughLosses",
                 {{0, kS1, 0, Forge::none, V::applied},
                  {16, kS1, 1, Forge::none, V::applied},
                  {32, kS1, 9, Forge::none, V::applied},
                  {48, kS1, 10, Forge::none, V::applied}}},
        RuleCase{"ReplayOfTheCurrentSession",
                 {{0, kS1, 0, Forge::none, V::applied},
                  {16, kS1, 1, Forge::none, V::applied},
                  {20, kS1, 1, Forge::none, V::replayed},
                  {24, kS1, 0, Forge::none, V::replayed},
                  {32, kS1, 2, Forge::none, V::applied},
                  {1000, kS1, 2, Forge::none, V::replayed}}},
        RuleCase{"OldSessionReplayedWhileTheCurrentRuns",
                 {{0, kS1, 0, Forge::none, V::applied},
                  {10, kOld, 500, Forge::none, V::otherSession},
                  {16, kS1, 1, Forge::none, V::applied},
                  {200, kS1, 2, Forge::none, V::applied},
                  {449, kOld, 501, Forge::none, V::otherSession},
                  {460, kS1, 3, Forge::none, V::applied}}},
        RuleCase{"NewSessionOnlyAfterTheHoldTimeOfSilence",
                 {{0, kS1, 0, Forge::none, V::applied},
                  {249, kS2, 0, Forge::none, V::otherSession},
                  {250, kS2, 1, Forge::none, V::applied},
                  {260, kS1, 1, Forge::none, V::otherSession},
                  {270, kS2, 2, Forge::none, V::applied}}},
        RuleCase{"BackToAnEarlierSessionOnlyWithNewerCounters",
                 {{0, kS1, 10, Forge::none, V::applied},
                  {300, kS2, 0, Forge::none, V::applied},
                  {600, kS1, 10, Forge::none, V::replayed},
                  {610, kS1, 9, Forge::none, V::replayed},
                  {620, kS1, 11, Forge::none, V::applied}}},
        RuleCase{"ForgedTagsNeitherApplyNorHoldTheSession",
                 {{0, kS1, 0, Forge::otherKey, V::badTag},
                  {1, kS1, 0, Forge::randomTag, V::badTag},
                  {2, kS1, 0, Forge::fileKeyTag, V::badTag},
                  {3, kS2, 0, Forge::none, V::applied},
                  {4, kS1, 1, Forge::randomTag, V::badTag},
                  {5, kS2, 1, Forge::none, V::applied}}},
        RuleCase{"WrongLengthsAreNotKeyed",
                 {{0, kS1, 0, Forge::bare, V::notKeyed},
                  {1, kS1, 0, Forge::cutShort, V::notKeyed},
                  {2, kS1, 0, Forge::padded, V::notKeyed},
                  {3, kS1, 0, Forge::none, V::applied}}}),
    [](const testing::TestParamInfo<RuleCase>& info) { return std::string(info.param.name); });

// Every bit of every field (record, session, counter, tag) matters.
TEST(Rule, AFlippedBitAnywhereFailsTheTag) {
  const clkey::Key room = KeyOf(0x5a);
  const Datagram good = Sealed(room, kS1, 5);
  for (std::size_t bit = 0; bit < 8 * good.size(); ++bit) {
    // A new receiver for each bit, since the good datagram would count as replayed the second
    // time.
    clkey::keyedReceiver receiver(room, 250);
    Datagram d = good;
    // Bit 13, for example, is mask 0x20 in byte 1.
    d[bit / 8] ^= static_cast<unsigned char>(1u << (bit % 8));
    ASSERT_EQ(receiver.accept(d.data(), static_cast<long>(d.size()), 0), V::badTag) << "bit " << bit;
    // The failed datagram left no trace: the same counter at the same moment still applies, though
    // it starts at 5.
    ASSERT_EQ(receiver.accept(good.data(), static_cast<long>(good.size()), 0), V::applied) << "bit " << bit;
  }
}

TEST(Sender, ChoosesASessionAtEachStartAndCountsUp) {
  const clkey::Key room = KeyOf(0x5a);
  clkey::keyedSender a(room);
  clkey::keyedSender b(room);
  EXPECT_NE(a.session(), b.session());
  clkey::keyedReceiver receiver(room, 250);
  const unsigned char record[clkey::kRecordBytes] = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 9, 9, 9, 9};
  for (uint64_t i = 0; i < 3; ++i) {
    const unsigned char* d = a.seal(record);
    EXPECT_EQ(clkey::SessionOf(d), a.session());
    EXPECT_EQ(clkey::CounterOf(d), i);
    // The record stays readable at the front, its last four bytes included.
    EXPECT_EQ(std::memcmp(d, record, sizeof record), 0);
    EXPECT_EQ(receiver.accept(d, static_cast<long>(clkey::kKeyedSize), 0), V::applied);
  }
  // b holds the right key, but only 100 ms of the 250 have passed since a's last record.
  EXPECT_EQ(receiver.accept(b.seal(record), static_cast<long>(clkey::kKeyedSize), 100), V::otherSession);
}

}  // namespace
