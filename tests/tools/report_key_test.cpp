// The monitor with the room's key: which status datagrams reach the table (report_key.h),
// how the table counts the rest, and the web page's password (http_password.h).
#include "report_key.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "http_password.h"
#include "linkKey.h"
#include "process.h"
#include "screen_table.h"
#include "statusReport.h"

namespace {

using V = clmonitor::reportKey::Verdict;

// One byte fills the whole secret, so two fills give keys that differ throughout. The tests below
// use 0x5a for the room and 0x5b for a key that is not the room's.
clkey::Key KeyOf(unsigned char fill) {
  unsigned char secret[clkey::kKeyBytes];
  std::memset(secret, fill, sizeof secret);
  return clkey::Key(secret);
}

// The four parameters are what the gate's verdicts turn on; the rest is the same in each report.
// The name keeps its "screen-" prefix even for an empty id, so the refusal of an empty id below
// cannot come from an empty name.
clstatus::Report Screen(const std::string& id, int64_t started, uint32_t seq, const std::string& address) {
  clstatus::Report r;
  r.name = "screen-" + id;
  r.instanceId = id;
  r.startedAt = started;
  r.sequence = seq;
  r.address = address;
  r.group = "239.255.76.67";
  r.port = 20290;
  r.state = clstatus::State::following;
  return r;
}

// How a step's datagram is made: tagged with the room's key, tagged with another key, left without
// a tag, or tagged with the room's key and then altered by one bit.
enum class Seal { key, otherKey, plain, flipped };
// One datagram and the verdict it must get. The steps of a case go through the same gate in order,
// so a verdict depends on the steps before it, and moving or dropping one can change what later
// ones should expect.
struct Step {
  const char* id;
  int64_t started;
  uint32_t seq;
  const char* address;
  Seal seal;
  V want;
};
struct GateCase {
  const char* name;
  std::vector<Step> steps;
};
// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of GateCase. Without it a failure would print the parameter as raw bytes.
void PrintTo(const GateCase& c, std::ostream* os) { *os << c.name; }

class Gate : public testing::TestWithParam<GateCase> {};

TEST_P(Gate, TakesOnlyAuthenticReportsNewerThanThoseTakenFromTheirInstance) {
  const clkey::Key room = KeyOf(0x5a);
  clmonitor::reportKey gate(room);
  int n = 0;
  for (const Step& step : GetParam().steps) {
    const clstatus::Report report = Screen(step.id, step.started, step.seq, step.address);
    // The last branch serves both key and flipped: a flipped datagram first gets a valid tag and
    // is damaged afterwards, so the damage alone accounts for its badTag.
    std::string d = step.seal == Seal::plain      ? clstatus::EncodeReport(report)
                    : step.seal == Seal::otherKey ? clstatus::EncodeKeyedReport(report, KeyOf(0x5b))
                                                  : clstatus::EncodeKeyedReport(report, room);
    // Flipping the lowest bit turns 'f' (0x66) into 'g' (0x67). The datagram keeps its length and
    // stays well-formed JSON, so it is the tag that gives the change away. The search relies on
    // Screen having set the state to following.
    if (step.seal == Seal::flipped) d[d.find("following")] ^= 1;  // the state, under the tag
    std::size_t text = 0;
    EXPECT_EQ(gate.admit(d.data(), d.size(), &text), step.want) << "step " << n;
    // For a taken datagram, text is the length handed on to DecodeReport, and that many bytes must
    // decode as a report by themselves. After another verdict text is not looked at.
    if (step.want == V::taken) {
      clstatus::Report out;
      EXPECT_TRUE(clstatus::DecodeReport(d.data(), text, &out)) << "step " << n;
    }
    ++n;
  }
}

// Two cases need tracing. After the restart, runs 100 (last sequence 40) and 200 are both kept, so
// 100/41 is taken once and is a replay the second time; run 150 is not kept and is older than 200
// from the same address, so it is a replay at once. For the clones, run 100 is taken although run
// 200 is known, because the newer run came from another address. The unkeyed case ends with
// sequence 1 after refused 5, 6 and 7, which shows that a refused datagram leaves no mark on the
// run.
INSTANTIATE_TEST_SUITE_P(
    Sequences, Gate,
    testing::Values(
        GateCase{"OneRunCountsUp",
                 {{"a", 100, 0, "10.0.0.5", Seal::key, V::taken},
                  {"a", 100, 1, "10.0.0.5", Seal::key, V::taken},
                  {"a", 100, 5, "10.0.0.5", Seal::key, V::taken}}},
        GateCase{"TheSameOrAnEarlierReportAgainIsAReplay",
                 {{"a", 100, 4, "10.0.0.5", Seal::key, V::taken},
                  {"a", 100, 4, "10.0.0.5", Seal::key, V::replayed},
                  {"a", 100, 3, "10.0.0.5", Seal::key, V::replayed},
                  {"a", 100, 5, "10.0.0.5", Seal::key, V::taken}}},
        GateCase{"ARestartIsTakenAndTheRunBeforeItNoMore",
                 {{"a", 100, 40, "10.0.0.5", Seal::key, V::taken},
                  {"a", 200, 0, "10.0.0.5", Seal::key, V::taken},
                  {"a", 100, 41, "10.0.0.5", Seal::key, V::taken},  // still the kept run's next
                  {"a", 100, 41, "10.0.0.5", Seal::key, V::replayed},
                  {"a", 150, 9, "10.0.0.5", Seal::key, V::replayed}}},  // a run older than the latest
        GateCase{"AnAddressFilledInLaterIsTheSameRun",
                 {{"a", 100, 0, "", Seal::key, V::taken},
                  {"a", 100, 1, "10.0.0.5", Seal::key, V::taken},
                  {"a", 100, 0, "", Seal::key, V::replayed}}},
        GateCase{"AClonesRunsAreKeptApartByTheirAddress",
                 {{"a", 200, 0, "10.0.0.5", Seal::key, V::taken},
                  {"a", 100, 7, "10.0.0.6", Seal::key, V::taken},
                  {"a", 100, 8, "10.0.0.6", Seal::key, V::taken},
                  {"a", 200, 1, "10.0.0.5", Seal::key, V::taken},
                  {"a", 100, 8, "10.0.0.6", Seal::key, V::replayed}}},
        GateCase{"InstancesAreApart",
                 {{"a", 100, 9, "10.0.0.5", Seal::key, V::taken},
                  {"b", 100, 0, "10.0.0.6", Seal::key, V::taken},
                  {"b", 100, 0, "10.0.0.6", Seal::key, V::replayed}}},
        GateCase{"WithoutTheRightKeyNothingIsTakenNorRemembered",
                 {{"a", 100, 5, "10.0.0.5", Seal::plain, V::notKeyed},
                  {"a", 100, 6, "10.0.0.5", Seal::otherKey, V::badTag},
                  {"a", 100, 7, "10.0.0.5", Seal::flipped, V::badTag},
                  {"a", 100, 1, "10.0.0.5", Seal::key, V::taken}}},
        GateCase{"AKeyedReportWithoutAnIdOrAStartIsRefused",
                 {{"", 100, 0, "10.0.0.5", Seal::key, V::notReport},
                  {"a", 0, 0, "10.0.0.5", Seal::key, V::notReport}}}),
    [](const testing::TestParamInfo<GateCase>& info) { return std::string(info.param.name); });

TEST(Gate, ARunOlderThanEveryRunKeptIsAReplay) {
  const clkey::Key room = KeyOf(0x5a);
  clmonitor::reportKey gate(room);
  std::size_t text = 0;
  // Restarts from as many addresses as runs are kept, so no address holds the old one back.
  for (std::size_t i = 0; i < clmonitor::reportKey::kMaxRuns + 1; ++i) {
    // The starts go from 100 up to 100 + kMaxRuns, one run more than is kept, so the last one
    // pushes out the run that started at 100.
    const std::string d = clstatus::EncodeKeyedReport(
        Screen("a", 100 + static_cast<int64_t>(i), 0, "10.0.0." + std::to_string(i)), room);
    ASSERT_EQ(gate.admit(d.data(), d.size(), &text), V::taken) << i;
  }
  // Sequence 1 would be the next of run 100 if that run were still kept, and the loop did not use
  // 10.0.1.1. What is left to refuse the report is its start, older than the start of each run
  // still kept.
  const std::string first = clstatus::EncodeKeyedReport(Screen("a", 100, 1, "10.0.1.1"), room);
  EXPECT_EQ(gate.admit(first.data(), first.size(), &text), V::replayed);
}

// The table's heading counts the unauthenticated with the other ignored datagrams, and only
// with a key; the JSON alike.
TEST(KeyedTable, CountsTheUnauthenticatedInItsHeadingAndJson) {
  // The same untagged report goes into both tables, and both count it as an instance. The table
  // does not check tags itself: it learns of a refused datagram through addUnauthenticated, which
  // its caller has to call.
  const std::string report = clstatus::EncodeReport(Screen("a", 100, 0, "10.0.0.5"));
  clmonitor::ScreenTable plain;
  plain.add("10.0.0.5", 40000, report.data(), report.size(), 1.0);
  ASSERT_FALSE(plain.lines(1.0, false).empty());
  EXPECT_EQ(plain.lines(1.0, false)[0], "screens: 1 instance");
  EXPECT_EQ(plain.json(1.0).find("unauthenticated"), std::string::npos);

  clmonitor::ScreenTable keyed;
  keyed.setKeyed();
  keyed.add("10.0.0.5", 40000, report.data(), report.size(), 1.0);
  keyed.addUnauthenticated();
  keyed.addUnauthenticated();
  // "{}" is valid JSON that does not claim to be a status report, so it counts as foreign. With
  // the two unauthenticated ones that makes the 3 ignored datagrams of the heading.
  keyed.add("10.0.0.5", 40000, "{}", 2, 1.0);
  ASSERT_FALSE(keyed.lines(1.0, false).empty());
  EXPECT_EQ(keyed.lines(1.0, false)[0],
            "screens: 1 instance; ignored 3 datagrams (0 malformed, 0 oversized, 1 foreign, 2 unauthenticated)");
  EXPECT_NE(keyed.json(1.0).find("\"unauthenticated\":2"), std::string::npos) << keyed.json(1.0);
}

// The web page's password.
struct HeaderCase {
  // The label also becomes the end of the test's name, so it may hold nothing but letters, digits
  // and underscores, and must differ from the other labels of the suite.
  const char* label;
  std::string value;
  bool admitted;
};
void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.label; }

class Header : public testing::TestWithParam<HeaderCase> {};

// "user:s3cret pass" is dXNlcjpzM2NyZXQgcGFzcw==; ":s3cret pass" is OnMzY3JldCBwYXNz.
TEST_P(Header, AdmitsTheRightPasswordUnderAnyUserName) {
  clmonitor::httpPassword password;
  password.setForTest("s3cret pass");
  EXPECT_EQ(password.admits(GetParam().value), GetParam().admitted);
}

// Basic credentials are the Base64 of "user:password", and it is the part after the colon that has
// to match. NoColon therefore fails although its text decodes to the right password, and the cut
// and lengthened passwords show that a common beginning is not enough.
INSTANTIATE_TEST_SUITE_P(
    Values, Header,
    testing::Values(HeaderCase{"Right", "Basic dXNlcjpzM2NyZXQgcGFzcw==", true},
                    HeaderCase{"SchemeInAnyCase", "bAsIc dXNlcjpzM2NyZXQgcGFzcw==", true},
                    HeaderCase{"NoUserName", "Basic OnMzY3JldCBwYXNz", true},
                    HeaderCase{"None", "", false},
                    HeaderCase{"SchemeOnly", "Basic ", false},
                    HeaderCase{"OtherScheme", "Bearer dXNlcjpzM2NyZXQgcGFzcw==", false},
                    HeaderCase{"WrongPassword", "Basic dXNlcjpzM2NyZXQgcGFzcx==", false},  // "...pasq"
                    HeaderCase{"PasswordCutShort", "Basic dXNlcjpzM2NyZXQ=", false},          // "user:s3cret"
                    HeaderCase{"PasswordLonger", "Basic dXNlcjpzM2NyZXQgcGFzc3c=", false},    // "...passw"
                    HeaderCase{"NoColon", "Basic czNjcmV0IHBhc3M=", false},                    // "s3cret pass"
                    HeaderCase{"NotBase64", "Basic !!!!", false}),
    [](const testing::TestParamInfo<HeaderCase>& info) { return std::string(info.param.label); });

TEST(Header, NoPasswordSetAdmitsNothing) {
  clmonitor::httpPassword none;
  EXPECT_FALSE(none.set());
  // An empty user name with an empty password would match if an unset password were compared as an
  // empty string, so the unset state has to refuse by itself.
  EXPECT_FALSE(none.admits("Basic Og=="));  // ":"
}

struct PasswordFileCase {
  const char* label;
  const char* contents;  // nullptr: no file
  unsigned mode;
  bool loaded;
  const char* why;  // part of the refusal, or the password header that then passes
};
void PrintTo(const PasswordFileCase& c, std::ostream* os) { *os << c.label; }

class PasswordFile : public testing::TestWithParam<PasswordFileCase> {};

TEST_P(PasswordFile, IsReadAsTheKeyIsOrRefusedWithOneLine) {
  const PasswordFileCase& c = GetParam();
#ifdef _WIN32
  // Without chmod the file would not get the mode under test, so the 0644 and 0620 cases could not
  // be refused for it. GTEST_SKIP leaves the test body here, before a file is written.
  if (c.mode != 0600) GTEST_SKIP() << "file modes are checked on Linux only";
#endif
  cltest::TempDir dir;
  const std::string path = dir.path() + "/page.password";
  if (c.contents) {
    dir.write("page.password", c.contents);
#ifndef _WIN32
    // chmod sets the mode exactly, whereas the mode a file is created with is trimmed by the
    // umask, which could remove the very group or other bits a case depends on.
    ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
#endif
  }
  clmonitor::httpPassword password;
  std::string why;
  ASSERT_EQ(password.load(path, &why), c.loaded) << why;
  if (c.loaded) {
    EXPECT_TRUE(password.admits(c.why));
  } else {
    // A refusal has to name the file, give its reason and fit on one line, and the object has to
    // remain without a password, which by the test above means that it admits nothing.
    EXPECT_NE(why.find("page.password"), std::string::npos) << why;
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
    EXPECT_EQ(why.find('\n'), std::string::npos) << why;
    EXPECT_FALSE(password.set());
  }
}

// The first line alone is the password, without its line end: a kept "\r" would make the CRLF case
// fail against the header for "s3cret pass". An empty first line is refused even when text follows
// it. 0644 lets others read the file and 0620 lets its group write it; both get the same chmod
// hint.
INSTANTIATE_TEST_SUITE_P(
    Files, PasswordFile,
    testing::Values(
        PasswordFileCase{"OneLine", "s3cret pass\n", 0600, true, "Basic dXNlcjpzM2NyZXQgcGFzcw=="},
        PasswordFileCase{"CrLfAndMoreLines", "s3cret pass\r\nignored\n", 0600, true, "Basic OnMzY3JldCBwYXNz"},
        PasswordFileCase{"NoLineFeed", "s3cret pass", 0600, true, "Basic OnMzY3JldCBwYXNz"},
        PasswordFileCase{"Missing", nullptr, 0600, false, "cannot use"},
        PasswordFileCase{"Empty", "", 0600, false, "no password"},
        PasswordFileCase{"FirstLineEmpty", "\ns3cret\n", 0600, false, "no password"},
        PasswordFileCase{"ReadableByOthers", "s3cret pass\n", 0644, false, "chmod 600"},
        PasswordFileCase{"WritableByTheGroup", "s3cret pass\n", 0620, false, "chmod 600"}),
    [](const testing::TestParamInfo<PasswordFileCase>& info) { return std::string(info.param.label); });

struct AddressCase {
  const char* address;
  bool asks;
};

TEST(HttpNeedsPassword, LoopbackStaysOpenEveryOtherAddressAsks) {
  const AddressCase cases[] = {{"127.0.0.1", false}, {"127.1.2.3", false},  {"localhost", false},
                               {"0.0.0.0", true},    {"10.0.0.2", true},    {"128.0.0.1", true},
                               {"127.0.0.1x", true}, {"host.example", true}};
  for (const AddressCase& c : cases) EXPECT_EQ(clmonitor::HttpNeedsPassword(c.address), c.asks) << c.address;
}

}  // namespace
