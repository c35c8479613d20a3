// The one reader of the two configuration files: the values it gives the program and the
// monitor, the group read as an address, and what it reports as wrong.
#include "linkSettings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "instance_folder.h"
#include "ofDataPath.h"

namespace {

using cltest::NetworkFile;
using cltest::RoleFile;

// Checks what ReadLinkSettings makes of the role file and the network file: a test writes them
// into a work folder, calls the reader once, and compares the settings, problem lines and notes it
// returns. This fixture holds the folder and puts the data root back after each test; the
// parameterized suites derive from it and add a table of cases. The files have to be in place
// before the call, since the expectations look only at the returned reading. Most tables look for
// part of a line, while the override table compares the whole list of problems.
class ReadLinkSettings : public testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so no test goes on to read files from a
  // folder that was not set up.
  void SetUp() override { ASSERT_TRUE(work.ok()); }
  // The data root outlives a test, and one test moves it. gtest runs this after a failed assertion
  // too, so a failing test cannot leave the next one reading another folder.
  void TearDown() override { ofSetDataPathRoot(""); }

  // The problem lines that contain `part`.
  static int Count(const cllink::LinkReading& reading, const std::string& part) {
    int n = 0;
    // The comparison yields 0 or 1, so a line counts once however often it holds the part. Two
    // lines that hold it give 2, which is how a test notices a fault reported twice.
    for (const std::string& line : reading.problems) n += line.find(part) != std::string::npos;
    return n;
  }

  // gtest makes a new fixture object for each test, so each starts with a folder of its own and
  // files written by one case are not there for the next. It is destroyed with the fixture, after
  // TearDown.
  cltest::WorkDir work;
};

TEST_F(ReadLinkSettings, ReadsEveryValueOfTheTwoFiles) {
  work.configure(true, "239.255.76.67", 20290, "10.9.0.2");
  // Replaces the network file with one that also has <server>; the other values repeat those given
  // to configure. With the two writes swapped, the file read would lack <server> and the server
  // expectations would fail.
  work.writeNetwork(cltest::NetworkFileWith("        <ip>239.255.76.67</ip>\n        <port>20290</port>\n"
                                            "        <interface>10.9.0.2</interface>\n"
                                            "        <server>198.51.100.10</server>\n"));
  const cllink::LinkReading reading = cllink::ReadLinkSettings();
  const cllink::LinkSettings& link = reading.settings;
  EXPECT_TRUE(link.amServer);
  EXPECT_EQ(link.ip, "239.255.76.67");
  EXPECT_TRUE(link.groupIsAddress);
  // The first number is the highest byte: 239 is EF, 255 is FF, 76 is 4C and 67 is 43. Comparing
  // in host order keeps the expected number the same on machines of either byte order.
  EXPECT_EQ(link.group.HostOrder(), 0xEFFF4C43u);
  EXPECT_EQ(link.portNum, 20290);
  EXPECT_EQ(link.interfaceText, "10.9.0.2");
  EXPECT_EQ(link.serverText, "198.51.100.10");
  EXPECT_TRUE(link.serverIsAddress);
  // The same layout for the server: 198 is C6, 51 is 33, 100 is 64 and 10 is 0A.
  EXPECT_EQ(link.server.HostOrder(), 0xC633640Au);
  EXPECT_TRUE(reading.networkRead);
  // The streamed text is evaluated only when the expectation fails, and then the list holds at
  // least one line, so front() has something to return. The other tests that expect no problems
  // rely on this too.
  EXPECT_TRUE(reading.problems.empty()) << reading.problems.front();
  EXPECT_EQ(cllink::Where(link), "239.255.76.67:20290");
}

TEST_F(ReadLinkSettings, ReadsTheFolderGivenAsDataRoot) {
  cltest::InstanceFolder other;
  other.write("configuration/networkId.xml", RoleFile(true));
  other.write("configuration/networkSettings.xml", NetworkFile("239.4.5.6", 20002));
  work.configure(false, "239.1.2.3", 20001);
  // Must come before the read. `other` is destroyed at the end of this body, while the root is put
  // back only in TearDown, so nothing may resolve a data path between the two.
  ofSetDataPathRoot(other.path());
  const cllink::LinkReading reading = cllink::ReadLinkSettings();
  EXPECT_TRUE(reading.settings.amServer);
  EXPECT_EQ(reading.settings.ip, "239.4.5.6");
  EXPECT_EQ(reading.settings.portNum, 20002);
  EXPECT_EQ(reading.settings.serverText, "");
  EXPECT_FALSE(reading.settings.serverIsAddress);
}

// Whether the network values came from a file, which the monitor needs to listen at all.
struct SourceCase {
  const char* name;
  std::optional<std::string> role, network;  // nullopt: no such file
  // Also decides the count of "cannot read" lines for the network file: none when its values were
  // read, exactly one when they were not.
  bool networkRead;
  const char* ip;
  unsigned port;
};
void PrintTo(const SourceCase& c, std::ostream* os) { *os << c.name; }

// WithParamInterface adds only the parameter. TestWithParam would bring in testing::Test a second
// time beside the one the fixture already derives from.
class NetworkSource : public ReadLinkSettings, public testing::WithParamInterface<SourceCase> {};

TEST_P(NetworkSource, SaysWhetherTheNetworkValuesWereRead) {
  // A file is written only when the case has one, so nullopt leaves it absent from the new work
  // folder. That differs from a file that exists but holds no XML, which the table also covers.
  if (GetParam().role) work.writeRole(*GetParam().role);
  if (GetParam().network) work.writeNetwork(*GetParam().network);
  const cllink::LinkReading reading = cllink::ReadLinkSettings();
  EXPECT_EQ(reading.networkRead, GetParam().networkRead);
  EXPECT_EQ(reading.settings.ip, GetParam().ip);
  EXPECT_EQ(reading.settings.portNum, GetParam().port);
  // Ties the message to the flag in both directions: a failed read must be reported once, and
  // values taken from the role file instead must not be reported as a network file that cannot be
  // read.
  EXPECT_EQ(Count(reading, "cannot read \"data/configuration/networkSettings.xml\""), GetParam().networkRead ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(
    Files, NetworkSource,
    testing::Values(
        SourceCase{"NetworkFile", RoleFile(false), NetworkFile("239.1.2.3", 7000), true, "239.1.2.3", 7000},
        SourceCase{"BothMissing", std::nullopt, std::nullopt, false, "0.0.0.0", 0},
        SourceCase{"RoleFileInPlaceOfAMissingNetworkFile",
                   "<params><amServer>1</amServer><network><ip>239.1.2.3</ip><port>7000</port></network></params>",
                   std::nullopt, true, "239.1.2.3", 7000},
        SourceCase{"NetworkFileNotXml", RoleFile(false), "ip = 239.1.2.3\n", false, "0.0.0.0", 0},
        SourceCase{"NetworkFileNotXmlBesideARoleFileWithNetwork",
                   "<params><amServer>1</amServer><network><ip>239.1.2.3</ip><port>7000</port></network></params>",
                   "ip = 239.1.2.3\n", false, "0.0.0.0", 0}),
    [](const testing::TestParamInfo<SourceCase>& info) { return std::string(info.param.name); });

// A network file that is there but cannot be opened keeps the role file's tree, as the
// settings reader does, yet the line says the network file could not be read: the role
// file stands in only for a network file that does not exist.
TEST_F(ReadLinkSettings, ANetworkFileThatCannotBeOpenedIsNoMissingOne) {
  work.writeRole("<params><amServer>1</amServer><network><ip>239.1.2.3</ip><port>7000</port></network></params>");
  // A directory at the network file's path makes the path exist without being a file that can be
  // read as one. This works whatever rights the test runs with, which taking away read permission
  // would not when it runs as root.
  std::filesystem::create_directories(work.path() + "/" + cltest::kNetworkPath);
  const cllink::LinkReading reading = cllink::ReadLinkSettings();
  EXPECT_FALSE(reading.networkRead);
  EXPECT_EQ(reading.networkFailure, "not a regular file");
  // Here the role file's group stays in the settings although networkRead is false, so a caller
  // has to look at the flag and not judge by the address. Compare the table above, where a network
  // file that is not XML leaves 0.0.0.0.
  EXPECT_EQ(reading.settings.ip, "239.1.2.3");
  EXPECT_EQ(Count(reading, "cannot read \"data/configuration/networkSettings.xml\" (not a regular file"), 1);
  // "there is no" opens the line for a missing network file, as the case
  // NetworkValuesFromTheRoleFile shows. It must not appear beside the line that names the real
  // failure.
  EXPECT_EQ(Count(reading, "there is no"), 0);
}

// What the reader says about files a person got wrong: each line says what the program
// does instead.
struct ProblemCase {
  const char* name;
  // These are plain strings, not optionals as in SourceCase, so this table cannot express a file
  // that exists with nothing in it.
  std::string role, network;  // "": no such file
  const char* problem;        // a part of the one problem line
};
void PrintTo(const ProblemCase& c, std::ostream* os) { *os << c.name; }

class Problem : public ReadLinkSettings, public testing::WithParamInterface<ProblemCase> {};

TEST_P(Problem, IsSaidOnceWithWhatTheProgramDoes) {
  if (!GetParam().role.empty()) work.writeRole(GetParam().role);
  if (!GetParam().network.empty()) work.writeNetwork(GetParam().network);
  const cllink::LinkReading reading = cllink::ReadLinkSettings();
  // Stops the test before problems[0] is used below. Demanding exactly one line also catches a
  // fault that sets off a second, follow-up message. The failure text tests for an empty list
  // itself, because here the list may have too few lines as well as too many.
  ASSERT_EQ(reading.problems.size(), 1u) << (reading.problems.empty() ? "" : reading.problems[0]);
  EXPECT_NE(reading.problems[0].find(GetParam().problem), std::string::npos) << reading.problems[0];
}

INSTANTIATE_TEST_SUITE_P(
    Files, Problem,
    testing::Values(
        ProblemCase{"InterfaceInAnotherCase", RoleFile(false),
                    cltest::NetworkFileWith("        <ip>239.1.2.3</ip>\n        <port>7000</port>\n"
                                            "        <Interface>10.9.0.2</Interface>\n"),
                    "\"data/configuration/networkSettings.xml\" <Interface> is not read (names are case-sensitive): "
                    "write <interface>; the system picks the network card"},
        ProblemCase{"ServerInAnotherCase", RoleFile(false),
                    cltest::NetworkFileWith("        <ip>239.1.2.3</ip>\n        <port>7000</port>\n"
                                            "        <Server>198.51.100.10</Server>\n"),
                    "\"data/configuration/networkSettings.xml\" <Server> is not read (names are case-sensitive): "
                    "write <server>; records from any sender are applied"},
        ProblemCase{"ServerThatIsNoAddress", RoleFile(false),
                    cltest::NetworkFileWith("        <ip>239.1.2.3</ip>\n        <port>7000</port>\n"
                                            "        <server>colour-server</server>\n"),
                    "<server> in \"data/configuration/networkSettings.xml\" is \"colour-server\", not an IPv4 "
                    "address: give the server's address (see ip -4 addr on the server); records from any sender "
                    "are applied"},
        // A longer name that starts like a known one is another element, not the known one in
        // another case.
        ProblemCase{"IpUnderALongerName", RoleFile(false),
                    cltest::NetworkFileWith("        <ipAddress>239.1.2.3</ipAddress>\n        <port>7000</port>\n"),
                    "\"data/configuration/networkSettings.xml\" has no <ip> in <network>; using group 0.0.0.0"},
        ProblemCase{"ServerShortened", RoleFile(false),
                    cltest::NetworkFileWith("        <ip>239.1.2.3</ip>\n        <port>7000</port>\n"
                                            "        <server>198.51.10</server>\n"),
                    "<server> in \"data/configuration/networkSettings.xml\" is \"198.51.10\", not an IPv4 address"},
        // What stands before the fault is read: the file still makes a server.
        ProblemCase{"RoleFileCutShortAfterItsElement", "<params>\n    <amServer>1</amServer>\n",
                    NetworkFile("239.1.2.3", 7000),
                    "cannot read \"data/configuration/networkId.xml\" (not well-formed XML"},
        ProblemCase{"NetworkValuesFromTheRoleFile",
                    "<params><amServer>1</amServer><network><ip>239.1.2.3</ip><port>7000</port></network></params>", "",
                    "there is no \"data/configuration/networkSettings.xml\"; the group, port and interface come from "
                    "the <network> in \"data/configuration/networkId.xml\""}),
    [](const testing::TestParamInfo<ProblemCase>& info) { return std::string(info.param.name); });

// Files the README calls right: an optional element left empty is as if it were not
// there, and an element whose name only starts like a known one is no misspelling of it.
struct CleanCase {
  const char* name;
  const char* elements;  // after <ip> and <port>
};
void PrintTo(const CleanCase& c, std::ostream* os) { *os << c.name; }

// The counterpart of Problem: files that look close to the faulty ones there but must produce no
// line at all.
class Clean : public ReadLinkSettings, public testing::WithParamInterface<CleanCase> {};

TEST_P(Clean, HasNoProblem) {
  work.writeRole(RoleFile(false));
  // The std::string is needed because the literal and the case's elements are both char pointers,
  // which cannot be added.
  work.writeNetwork(cltest::NetworkFileWith(std::string("        <ip>239.1.2.3</ip>\n        <port>7000</port>\n") +
                                            GetParam().elements));
  const cllink::LinkReading reading = cllink::ReadLinkSettings();
  EXPECT_TRUE(reading.problems.empty()) << reading.problems.front();
  EXPECT_EQ(reading.settings.interfaceText, "");
  EXPECT_EQ(reading.settings.serverText, "");
}

INSTANTIATE_TEST_SUITE_P(
    Files, Clean,
    testing::Values(CleanCase{"EmptyInterface", "        <interface/>\n"},
                    CleanCase{"EmptyServer", "        <server></server>\n"},
                    CleanCase{"BothEmpty", "        <interface></interface>\n        <server/>\n"},
                    CleanCase{"InterfacesIsAnotherElement", "        <interfaces>10.9.0.2</interfaces>\n"},
                    CleanCase{"ServerNameIsAnotherElement", "        <serverName>pc-1</serverName>\n"}),
    [](const testing::TestParamInfo<CleanCase>& info) { return std::string(info.param.name); });

// Uses the same cut file as RoleFileCutShortAfterItsElement, which checks how the line begins.
// This test checks the role in the settings and the end of the line, so the message and the role
// actually taken cannot drift apart.
TEST_F(ReadLinkSettings, ARoleFileCutShortSaysItMakesAServer) {
  work.writeRole("<params>\n    <amServer>1</amServer>\n");
  work.writeNetwork(NetworkFile("239.1.2.3", 7000));
  const cllink::LinkReading reading = cllink::ReadLinkSettings();
  EXPECT_TRUE(reading.settings.amServer);
  ASSERT_EQ(reading.problems.size(), 1u);
  EXPECT_NE(reading.problems[0].find("; this instance runs as the server"), std::string::npos) << reading.problems[0];
}

// The port as written: a whole number from 1 to 65535, or the one problem line.
struct PortCase {
  const char* name;
  const char* text;
  bool reported;
};
void PrintTo(const PortCase& c, std::ostream* os) { *os << c.name; }

class Port : public ReadLinkSettings, public testing::WithParamInterface<PortCase> {};

TEST_P(Port, OutsideOneTo65535IsReported) {
  work.writeRole(RoleFile(false));
  // The port goes into the file as text, so a case can hold what no port number could, such as
  // "twenty" or "-1".
  work.writeNetwork(NetworkFile("239.1.2.3", GetParam().text));
  const cllink::LinkReading reading = cllink::ReadLinkSettings();
  // An accepted port must leave no problem at all. Returning here keeps the accepted cases away
  // from the index into an empty list below.
  if (!GetParam().reported) {
    EXPECT_TRUE(reading.problems.empty()) << reading.problems.front();
    return;
  }
  ASSERT_EQ(reading.problems.size(), 1u);
  // The line has to quote the text as it stands in the file, not the number it turns into: for
  // "70000" a reader of the message looks for 70000, though only 4464 fits in 16 bits.
  EXPECT_NE(reading.problems[0].find("<port> in \"data/configuration/networkSettings.xml\" is \"" +
                                     std::string(GetParam().text) + "\", not a port from 1 to 65535"),
            std::string::npos)
      << reading.problems[0];
}

// Both ends of the range are tried with their neighbours outside it: 1 against 0, and 65535
// against 65536. 70000 is there because cut to 16 bits it becomes 4464, a port that would look
// valid if the check came after the cut.
INSTANTIATE_TEST_SUITE_P(Texts, Port,
                         testing::Values(PortCase{"First", "1", false}, PortCase{"Last", "65535", false},
                                         PortCase{"OneBeyondTheLast", "65536", true}, PortCase{"Zero", "0", true},
                                         PortCase{"Negative", "-1", true}, PortCase{"Wrapping", "70000", true},
                                         PortCase{"Word", "twenty", true}),
                         [](const testing::TestParamInfo<PortCase>& info) { return std::string(info.param.name); });

// The group as written, read in the classic address grammar; a name is never an address.
struct GroupCase {
  const char* name;
  const char* text;
  bool isAddress;
  // Not compared when isAddress is false; the 0 in those cases is only a filler.
  uint32_t address;     // host order, when isAddress
  const char* problem;  // a part of the one problem line, or "" for none
  // The default lets a case leave the note out, and leaving it out is a claim as well: the test
  // then expects no notes at all.
  const char* note = "";  // a part of the one note, or "" for none
};
void PrintTo(const GroupCase& c, std::ostream* os) { *os << c.name; }

class Group : public ReadLinkSettings, public testing::WithParamInterface<GroupCase> {};

TEST_P(Group, IsReadAsAnAddressOrReported) {
  work.configure(false, GetParam().text, 20290);
  const cllink::LinkReading reading = cllink::ReadLinkSettings();
  // The text is kept as written even when it is refused or read as another address, so "239.1"
  // stays "239.1" here while the group becomes 239.0.0.1.
  EXPECT_EQ(reading.settings.ip, GetParam().text);
  // Fatal, because the address below has a meaning only when the flag is as expected.
  ASSERT_EQ(reading.settings.groupIsAddress, GetParam().isAddress);
  if (GetParam().isAddress) {
    EXPECT_EQ(reading.settings.group.HostOrder(), GetParam().address);
  }
  // Tests for an empty text, not for a null pointer, so a case must give "" when it expects no
  // problem.
  if (*GetParam().problem == '\0') {
    EXPECT_TRUE(reading.problems.empty()) << reading.problems.front();
  } else {
    ASSERT_EQ(reading.problems.size(), 1u);
    EXPECT_NE(reading.problems[0].find(GetParam().problem), std::string::npos) << reading.problems[0];
  }
  // Notes are kept apart from problems: a group that is usable but perhaps not what was meant gets
  // a note and leaves the problem list empty.
  if (*GetParam().note == '\0') {
    EXPECT_TRUE(reading.notes.empty()) << reading.notes.front();
  } else {
    ASSERT_EQ(reading.notes.size(), 1u);
    EXPECT_NE(reading.notes[0].find(GetParam().note), std::string::npos) << reading.notes[0];
  }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Group,
    testing::Values(GroupCase{"Dotted", "239.0.0.1", true, 0xEF000001u, ""},
                    GroupCase{"Shortened", "239.1", true, 0xEF000001u, "", "is \"239.1\", which is read as 239.0.0.1 ("},
                    GroupCase{"LeadingZeros", "239.000.000.001", true, 0xEF000001u, "", "which is read as 239.0.0.1 ("},
                    GroupCase{"Octal", "239.255.076.067", true, 0xEFFF3E37u, "", "which is read as 239.255.62.55 ("},
                    GroupCase{"OneNumber", "4009754625", true, 0xEF000001u, "", "which is read as 239.0.0.1 ("},
                    GroupCase{"Hexadecimal", "0xEF.0.0.1", true, 0xEF000001u, "", "which is read as 239.0.0.1 ("},
                    GroupCase{"AllHosts", "224.0.0.1", true, 0xE0000001u, "", "is 224.0.0.1, in 224.0.0.0/24"},
                    GroupCase{"JustPastLocalControl", "224.0.1.0", true, 0xE0000100u, ""},
                    GroupCase{"TrailingText", "239.0.0.1 junk", false, 0, "a name: write the group as four numbers"},
                    GroupCase{"HostName", "localhost", false, 0, "is \"localhost\", a name"},
                    GroupCase{"OutOfRange", "293.255.76.67", false, 0, "not an IPv4 address"},
                    GroupCase{"NotMulticast", "198.51.100.11", true, 0xC633640Bu, "not a multicast group"}),
    [](const testing::TestParamInfo<GroupCase>& info) { return std::string(info.param.name); });

// The command line's values against the files': each wins, is read and checked as the
// file's value is, and what the file says about a value it replaces goes unsaid.
struct OverrideCase {
  const char* name;
  std::string role, network;  // the files
  cllink::LinkOverrides given;
  bool amServer;
  const char* ip;
  unsigned port;
  const char* interfaceText;
  // Whole lines in the order they are reported, unlike the other tables, which look for a part. A
  // change to the wording or to the order of the checks has to be made here as well.
  std::vector<std::string> problems;  // exactly
};
void PrintTo(const OverrideCase& c, std::ostream* os) { *os << c.name; }

class Override : public ReadLinkSettings, public testing::WithParamInterface<OverrideCase> {};

// Both files are written for each case, so what differs from the files can come only from the
// options.
TEST_P(Override, WinsOverTheFilesAndIsCheckedAsTheyAre) {
  const OverrideCase& c = GetParam();
  work.writeRole(c.role);
  work.writeNetwork(c.network);
  const cllink::LinkReading reading = cllink::ReadLinkSettings(c.given);
  EXPECT_EQ(reading.settings.amServer, c.amServer);
  EXPECT_EQ(reading.settings.ip, c.ip);
  EXPECT_EQ(reading.settings.portNum, c.port);
  EXPECT_EQ(reading.settings.interfaceText, c.interfaceText);
  // Comparing the lists as a whole also fails on an extra line, which is how a leftover complaint
  // about a replaced value would show.
  EXPECT_EQ(reading.problems, c.problems);
}

// An argument of {} means the option was not given, so the file's value stands. An empty string is
// a value that was given: it replaces the file's interface with none. keyPath is not set here.
cllink::LinkOverrides Given(std::optional<bool> amServer, std::optional<std::string> ip,
                            std::optional<std::string> port, std::optional<std::string> interfaceText) {
  cllink::LinkOverrides given;
  given.amServer = amServer;
  given.ip = ip;
  given.port = port;
  given.interfaceText = interfaceText;
  return given;
}

// Good values throughout, so a problem line in a case that uses this file must come from an
// option.
const std::string kTwoCards = cltest::NetworkFileWith(
    "        <ip>239.1.2.3</ip>\n        <port>7000</port>\n        <interface>10.9.0.2</interface>\n");
// Each of the three values is wrong in its own way: a name for the group, a port beyond 65535 and
// a card's name for the interface. A case can then show which complaints an option removes and
// which stay.
const std::string kBadNetwork = cltest::NetworkFileWith(
    "        <ip>colours.local</ip>\n        <port>70000</port>\n        <interface>eth1</interface>\n");

// A reported port is still turned into a number, and the line says which: 70000 - 65536 is 4464,
// -1 wraps to 65535, "20290x" gives its leading 20290 and "twenty" gives 0. Lines about an option
// name the option, as in "--port is", where those about a file name the element and the path. They
// come in the order group, port, interface, even when an option has removed one between them.
// GroupOverAMissingElement shows that a given group also silences the complaint about a missing
// <ip>.
INSTANTIATE_TEST_SUITE_P(
    Options, Override,
    testing::Values(
        OverrideCase{"NoneLeavesTheFiles", RoleFile(true), kTwoCards, {}, true, "239.1.2.3", 7000, "10.9.0.2", {}},
        OverrideCase{"ClientOverAServerFile", RoleFile(true), kTwoCards, Given(false, {}, {}, {}), false,
                     "239.1.2.3", 7000, "10.9.0.2", {}},
        OverrideCase{"ServerOverAClientFile", RoleFile(false), kTwoCards, Given(true, {}, {}, {}), true,
                     "239.1.2.3", 7000, "10.9.0.2", {}},
        OverrideCase{"ServerOverARoleFileWithoutItsElement", "<params></params>", kTwoCards,
                     Given(true, {}, {}, {}), true, "239.1.2.3", 7000, "10.9.0.2", {}},
        OverrideCase{"EveryValue", RoleFile(false), kTwoCards,
                     Given({}, std::string("239.4.5.6"), std::string("20002"), std::string("10.9.0.3")), false,
                     "239.4.5.6", 20002, "10.9.0.3", {}},
        OverrideCase{"EmptyInterfaceLetsTheSystemPick", RoleFile(false), kTwoCards,
                     Given({}, {}, {}, std::string("")), false, "239.1.2.3", 7000, "", {}},
        OverrideCase{"GoodValuesOverBadOnes", RoleFile(false), kBadNetwork,
                     Given({}, std::string("239.4.5.6"), std::string("20002"), std::string("10.9.0.3")), false,
                     "239.4.5.6", 20002, "10.9.0.3", {}},
        OverrideCase{"GroupOverAMissingElement", RoleFile(false),
                     cltest::NetworkFileWith("        <port>7000</port>\n"), Given({}, std::string("239.4.5.6"), {}, {}),
                     false, "239.4.5.6", 7000, "", {}},
        OverrideCase{"BadValuesOverGoodOnes", RoleFile(false), kTwoCards,
                     Given({}, std::string("colours.local"), std::string("70000"), std::string("eth1")), false,
                     "colours.local", 4464, "eth1",
                     {"--group is \"colours.local\", a name: write the group as four numbers, e.g. 239.255.76.67 "
                      "(names are never looked up); no socket is opened",
                      "--port is \"70000\", not a port from 1 to 65535; using 4464",
                      "--interface is \"eth1\", not an IPv4 address: give the address of the network card (see ip "
                      "-4 addr)"}},
        OverrideCase{"GroupNotAnAddress", RoleFile(false), kTwoCards, Given({}, std::string("293.255.76.67"), {}, {}),
                     false, "293.255.76.67", 7000, "10.9.0.2",
                     {"--group is \"293.255.76.67\", not an IPv4 address (four numbers 0 to 255, e.g. "
                      "239.255.76.67); no socket is opened"}},
        OverrideCase{"GroupNotMulticast", RoleFile(false), kTwoCards, Given({}, std::string("192.168.1.5"), {}, {}),
                     false, "192.168.1.5", 7000, "10.9.0.2",
                     {"--group is 192.168.1.5, not a multicast group (224.0.0.0 to 239.255.255.255)"}},
        OverrideCase{"GroupInTheClassicGrammar", RoleFile(false), kTwoCards, Given({}, std::string("239.1"), {}, {}),
                     false, "239.1", 7000, "10.9.0.2", {}},
        OverrideCase{"PortWrapsAsInTheFile", RoleFile(false), kTwoCards, Given({}, {}, std::string("-1"), {}), false,
                     "239.1.2.3", 65535, "10.9.0.2", {"--port is \"-1\", not a port from 1 to 65535; using 65535"}},
        OverrideCase{"PortThatIsNoNumber", RoleFile(false), kTwoCards, Given({}, {}, std::string("twenty"), {}),
                     false, "239.1.2.3", 0, "10.9.0.2", {"--port is \"twenty\", not a port from 1 to 65535; using 0"}},
        OverrideCase{"PortStartingWithANumber", RoleFile(false), kTwoCards, Given({}, {}, std::string("20290x"), {}),
                     false, "239.1.2.3", 20290, "10.9.0.2",
                     {"--port is \"20290x\", not a port from 1 to 65535; using 20290"}},
        // The file's other problems stay: only the replaced value's line goes.
        OverrideCase{"OnlyTheReplacedValuesLineGoes", RoleFile(false), kBadNetwork,
                     Given({}, {}, std::string("20002"), {}), false, "colours.local", 20002, "eth1",
                     {"<ip> in \"data/configuration/networkSettings.xml\" is \"colours.local\", a name: write the "
                      "group as four numbers, e.g. 239.255.76.67 (names are never looked up); no socket is opened",
                      "<interface> in \"data/configuration/networkSettings.xml\" is \"eth1\", not an IPv4 address: "
                      "give the address of the network card (see ip -4 addr)"}}),
    [](const testing::TestParamInfo<OverrideCase>& info) { return std::string(info.param.name); });

}  // namespace
