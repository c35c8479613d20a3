// The role settings: what loadIdSettings stores from the two configuration files and the
// banner it prints, byte for byte.
#include "networkManager.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "instance_folder.h"
#include "stdout_capture.h"

namespace {

using cltest::NetworkFile;
using cltest::RoleFileOf;

class LoadIdSettings : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(work.ok()); }
  // Runs loadIdSettings and returns what reached standard output by the time it returned.
  std::string load() {
    cltest::StdoutCapture capture;
    manager.loadIdSettings();
    return capture.text();
  }
  cltest::WorkDir work;
  networkManager manager;
};

TEST_F(LoadIdSettings, BothFilesMissingMakeAClientOnTheDefaults) {
  const std::string banner = load();
  EXPECT_FALSE(manager.amServer);
  EXPECT_EQ(manager.ip, "0.0.0.0");
  EXPECT_EQ(manager.portNum, 0);
  EXPECT_EQ(banner,
            "--------------------------------------------------\n"
            "loaded multicast network settings:\n"
            "multicast IP address:\n"
            "0.0.0.0\n"
            "portNum:\n"
            "0\n"
            "I am the CLIENT\n"
            "--------------------------------------------------\n");
}

TEST_F(LoadIdSettings, ServerBannerShowsTheConfiguredGroup) {
  work.configure(true, "239.255.76.67", 20290);
  const std::string banner = load();
  EXPECT_TRUE(manager.amServer);
  EXPECT_EQ(manager.ip, "239.255.76.67");
  EXPECT_EQ(manager.portNum, 20290);
  EXPECT_EQ(banner,
            "--------------------------------------------------\n"
            "loaded multicast network settings:\n"
            "multicast IP address:\n"
            "239.255.76.67\n"
            "portNum:\n"
            "20290\n"
            "I am the SERVER\n"
            "--------------------------------------------------\n");
}

TEST_F(LoadIdSettings, ShippedFilesMakeAClientOfTheShippedGroup) {
  const std::string shipped = std::string(COLOURLINK_SOURCE_DIR) + "/data/configuration/";
  for (const char* name : {"networkId.xml", "networkSettings.xml"}) {
    const std::string text = cltest::ReadFile(shipped + name);
    ASSERT_FALSE(text.empty()) << name;
    work.write(std::string("data/configuration/") + name, text);
  }
  EXPECT_EQ(load(), cltest::Banner("239.255.76.67", 20290, false));
  EXPECT_FALSE(manager.amServer);
}

// ---------------------------------------------------------------------------------------

// What loadIdSettings makes of the files a user may write, down to what the XML reader does
// with each.
struct SettingsCase {
  const char* name;
  std::optional<std::string> role;     // nullopt: the file is missing
  std::optional<std::string> network;  // nullopt: the file is missing
  bool amServer;
  const char* ip;
  unsigned port;
};

void PrintTo(const SettingsCase& c, std::ostream* os) { *os << c.name; }

std::string PrintSettingsCase(const ::testing::TestParamInfo<SettingsCase>& info) { return info.param.name; }

class Settings : public LoadIdSettings, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(Settings, StoresAndPrintsTheValuesInEffect) {
  const SettingsCase& c = GetParam();
  if (c.role) work.writeRole(*c.role);
  if (c.network) work.writeNetwork(*c.network);
  const std::string banner = load();
  EXPECT_EQ(manager.amServer, c.amServer);
  EXPECT_EQ(manager.ip, c.ip);
  EXPECT_EQ(manager.portNum, c.port);
  EXPECT_EQ(banner, cltest::Banner(c.ip, c.port, c.amServer));
}

const std::string kNet9000 = NetworkFile("239.0.0.1", 9000);

INSTANTIATE_TEST_SUITE_P(
    Files, Settings,
    ::testing::Values(
        SettingsCase{"Client", RoleFileOf("0"), kNet9000, false, "239.0.0.1", 9000},
        SettingsCase{"RoleMissing", std::nullopt, kNet9000, false, "239.0.0.1", 9000},
        SettingsCase{"NetworkMissing", RoleFileOf("1"), std::nullopt, true, "0.0.0.0", 0},
        SettingsCase{"NetworkMissingRoleFileHoldsNetwork",
                     "<params><amServer>1</amServer>"
                     "<network><ip>239.1.2.3</ip><port>7000</port></network></params>",
                     std::nullopt, true, "239.1.2.3", 7000},
        SettingsCase{"RoleTwo", RoleFileOf("2"), kNet9000, true, "239.0.0.1", 9000},
        SettingsCase{"RoleMinusOne", RoleFileOf("-1"), kNet9000, true, "239.0.0.1", 9000},
        SettingsCase{"RoleYes", RoleFileOf("yes"), kNet9000, false, "239.0.0.1", 9000},
        SettingsCase{"RoleTrue", RoleFileOf("true"), kNet9000, false, "239.0.0.1", 9000},
        SettingsCase{"RoleEmpty", RoleFileOf(""), kNet9000, false, "239.0.0.1", 9000},
        SettingsCase{"RoleWhiteSpaceOnly", RoleFileOf(" \n\t  "), kNet9000, false, "239.0.0.1", 9000},
        SettingsCase{"Port70000Wraps", RoleFileOf("1"), NetworkFile("239.0.0.1", "70000"), true, "239.0.0.1", 4464},
        SettingsCase{"PortMinusOneWraps", RoleFileOf("1"), NetworkFile("239.0.0.1", "-1"), true, "239.0.0.1", 65535},
        SettingsCase{"Port65536Wraps", RoleFileOf("1"), NetworkFile("239.0.0.1", "65536"), true, "239.0.0.1", 0},
        SettingsCase{"PortWithTrailingText", RoleFileOf("1"), NetworkFile("239.0.0.1", "9000abc"), true, "239.0.0.1",
                     9000},
        SettingsCase{"PortInHex", RoleFileOf("1"), NetworkFile("239.0.0.1", "0x2328"), true, "239.0.0.1", 0},
        SettingsCase{"PortNoNumber", RoleFileOf("1"), NetworkFile("239.0.0.1", "abc"), true, "239.0.0.1", 0},
        SettingsCase{"RootInAnotherCase", "<Params><amServer>1</amServer></Params>",
                     "<PARAMS><network><ip>239.0.0.1</ip><port>9000</port></network></PARAMS>", false, "0.0.0.0", 0},
        SettingsCase{"ElementsInAnotherCase", "<params><AmServer>1</AmServer></params>",
                     "<params><network><IP>239.0.0.1</IP><Port>9000</Port></network></params>", false, "0.0.0.0", 0},
        SettingsCase{"NamesInAnotherCase", "<Params><amServer>1</amServer></Params>",
                     "<params><Network><ip>239.0.0.1</ip><port>9000</port></Network></params>", false, "0.0.0.0", 0},
        SettingsCase{"RootNotParams", "<settings><amServer>1</amServer></settings>",
                     "<settings><network><ip>239.0.0.1</ip><port>9000</port></network></settings>", false, "0.0.0.0",
                     0},
        SettingsCase{"NetworkMalformedAfterPort", RoleFileOf("1"),
                     "<params><network><ip>239.0.0.1</ip><port>9000</port><oops x=></network></params>", true,
                     "239.0.0.1", 9000},
        SettingsCase{"NetworkMalformedBeforeIp", RoleFileOf("1"),
                     "<params><network><oops x=><ip>239.0.0.1</ip><port>9000</port></network></params>", true,
                     "0.0.0.0", 0},
        SettingsCase{"NetworkCutOffAfterPort", RoleFileOf("1"),
                     "<params><network><ip>239.0.0.1</ip><port>9000</port></network><par", true, "239.0.0.1", 9000},
        SettingsCase{"CommentAheadOfText", RoleFileOf("<!-- server -->1"),
                     NetworkFile("<!-- g -->239.0.0.1", "<!-- p -->9000"), false, "0.0.0.0", 0},
        SettingsCase{"ElementAheadOfText", "<params><amServer><x/>1</amServer></params>", std::nullopt, false,
                     "0.0.0.0", 0},
        SettingsCase{"TextFollowedByCommentOrElement", RoleFileOf("1<!-- role -->"),
                     NetworkFile("239.0.0.1<!-- group -->", "9000<x/>"), true, "239.0.0.1", 9000},
        SettingsCase{"AttributeInsteadOfText", "<params><amServer value=\"1\"/></params>",
                     "<params><network ip=\"239.0.0.1\" port=\"9000\"><ip v=\"239.0.0.1\"/></network></params>",
                     false, "0.0.0.0", 0},
        SettingsCase{"Cdata", RoleFileOf("<![CDATA[1]]>"), NetworkFile("<![CDATA[239.0.0.1]]>", "<![CDATA[9000]]>"),
                     true, "239.0.0.1", 9000},
        SettingsCase{"EntityReferencesDecoded", RoleFileOf("&#49;"), NetworkFile("a&amp;b&lt;c", "9000"), true,
                     "a&b<c", 9000},
        SettingsCase{"WhiteSpaceAroundValues", RoleFileOf("\n   1 \n"), NetworkFile("\n\t 239.0.0.1 \n", "  9000\n"),
                     true, "239.0.0.1", 9000},
        SettingsCase{"WhiteSpaceOnly", RoleFileOf(" \n\t "), NetworkFile("  \n\t ", " \n "), false, "0.0.0.0", 0},
        SettingsCase{"EmptyElements", RoleFileOf(""), NetworkFile("", ""), false, "0.0.0.0", 0},
        SettingsCase{"SelfClosedElements", "<params><amServer/></params>",
                     "<params><network><ip/><port/></network></params>", false, "0.0.0.0", 0},
        SettingsCase{"EmptyFiles", "", "", false, "0.0.0.0", 0}),
    PrintSettingsCase);

}  // namespace
