// The role settings: what loadIdSettings stores from the two configuration files and the
// banner it prints, byte for byte.
#include "networkManager.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "stdout_capture.h"
#include "workdir.h"

namespace {

const char* const kRolePath = "data/configuration/networkId.xml";
const char* const kNetworkPath = "data/configuration/networkSettings.xml";
const char* const kHyphens = "--------------------------------------------------\n";

std::string Banner(const std::string& ip, unsigned port, bool server) {
  return std::string(kHyphens) + "loaded multicast network settings:\n" + "multicast IP address:\n" + ip + "\n" +
         "portNum:\n" + std::to_string(port) + "\n" + (server ? "I am the SERVER\n" : "I am the CLIENT\n") + kHyphens;
}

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
  work.write(kRolePath, "<?xml version=\"1.0\" ?>\n<params>\n    <amServer>1</amServer>\n</params>\n");
  work.write(kNetworkPath,
             "<?xml version=\"1.0\" ?>\n<params>\n    <network>\n        <ip>239.255.76.67</ip>\n"
             "        <port>20290</port>\n    </network>\n</params>\n");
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
  EXPECT_EQ(load(), Banner("239.255.76.67", 20290, false));
  EXPECT_FALSE(manager.amServer);
}

// ---------------------------------------------------------------------------------------

struct SettingsCase {
  const char* name;
  const char* role;     // nullptr: the file is missing
  const char* network;  // nullptr: the file is missing
  bool amServer;
  const char* ip;
  unsigned port;
};

void PrintTo(const SettingsCase& c, std::ostream* os) { *os << c.name; }

std::string PrintSettingsCase(const ::testing::TestParamInfo<SettingsCase>& info) { return info.param.name; }

class Settings : public LoadIdSettings, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(Settings, StoresAndPrintsTheValuesInEffect) {
  const SettingsCase& c = GetParam();
  if (c.role) work.write(kRolePath, c.role);
  if (c.network) work.write(kNetworkPath, c.network);
  const std::string banner = load();
  EXPECT_EQ(manager.amServer, c.amServer);
  EXPECT_EQ(manager.ip, c.ip);
  EXPECT_EQ(manager.portNum, c.port);
  EXPECT_EQ(banner, Banner(c.ip, c.port, c.amServer));
}

#define ROLE(text) "<params><amServer>" text "</amServer></params>"
#define NET(ip, port) "<params><network><ip>" ip "</ip><port>" port "</port></network></params>"

INSTANTIATE_TEST_SUITE_P(
    Files, Settings,
    ::testing::Values(
        SettingsCase{"Client", ROLE("0"), NET("239.0.0.1", "9000"), false, "239.0.0.1", 9000},
        SettingsCase{"RoleMissing", nullptr, NET("239.0.0.1", "9000"), false, "239.0.0.1", 9000},
        SettingsCase{"NetworkMissing", ROLE("1"), nullptr, true, "0.0.0.0", 0},
        SettingsCase{"NetworkMissingRoleFileHoldsNetwork",
                     "<params><amServer>1</amServer>"
                     "<network><ip>239.1.2.3</ip><port>7000</port></network></params>",
                     nullptr, true, "239.1.2.3", 7000},
        SettingsCase{"RoleTwo", ROLE("2"), NET("239.0.0.1", "9000"), true, "239.0.0.1", 9000},
        SettingsCase{"RoleMinusOne", ROLE("-1"), NET("239.0.0.1", "9000"), true, "239.0.0.1", 9000},
        SettingsCase{"RoleYes", ROLE("yes"), NET("239.0.0.1", "9000"), false, "239.0.0.1", 9000},
        SettingsCase{"RoleTrue", ROLE("true"), NET("239.0.0.1", "9000"), false, "239.0.0.1", 9000},
        SettingsCase{"RoleEmpty", ROLE(""), NET("239.0.0.1", "9000"), false, "239.0.0.1", 9000},
        SettingsCase{"RoleWhiteSpaceOnly", ROLE(" \n\t  "), NET("239.0.0.1", "9000"), false, "239.0.0.1", 9000},
        SettingsCase{"Port70000Wraps", ROLE("1"), NET("239.0.0.1", "70000"), true, "239.0.0.1", 4464},
        SettingsCase{"PortMinusOneWraps", ROLE("1"), NET("239.0.0.1", "-1"), true, "239.0.0.1", 65535},
        SettingsCase{"Port65536Wraps", ROLE("1"), NET("239.0.0.1", "65536"), true, "239.0.0.1", 0},
        SettingsCase{"PortWithTrailingText", ROLE("1"), NET("239.0.0.1", "9000abc"), true, "239.0.0.1", 9000},
        SettingsCase{"PortInHex", ROLE("1"), NET("239.0.0.1", "0x2328"), true, "239.0.0.1", 0},
        SettingsCase{"PortNoNumber", ROLE("1"), NET("239.0.0.1", "abc"), true, "239.0.0.1", 0},
        SettingsCase{"RootInAnotherCase", "<Params><amServer>1</amServer></Params>",
                     "<PARAMS><network><ip>239.0.0.1</ip><port>9000</port></network></PARAMS>", false, "0.0.0.0", 0},
        SettingsCase{"ElementsInAnotherCase", "<params><AmServer>1</AmServer></params>",
                     "<params><network><IP>239.0.0.1</IP><Port>9000</Port></network></params>", false, "0.0.0.0", 0},
        SettingsCase{"NetworkMalformedAfterPort", ROLE("1"),
                     "<params><network><ip>239.0.0.1</ip><port>9000</port><oops x=></network></params>", true,
                     "239.0.0.1", 9000},
        SettingsCase{"NetworkMalformedBeforeIp", ROLE("1"),
                     "<params><network><oops x=><ip>239.0.0.1</ip><port>9000</port></network></params>", true,
                     "0.0.0.0", 0},
        SettingsCase{"CommentAheadOfText", ROLE("<!-- server -->1"), NET("<!-- g -->239.0.0.1", "<!-- p -->9000"),
                     false, "0.0.0.0", 0},
        SettingsCase{"AttributeInsteadOfText", "<params><amServer value=\"1\"/></params>",
                     "<params><network ip=\"239.0.0.1\" port=\"9000\"><ip v=\"239.0.0.1\"/></network></params>",
                     false, "0.0.0.0", 0},
        SettingsCase{"Cdata", ROLE("<![CDATA[1]]>"), NET("<![CDATA[239.0.0.1]]>", "<![CDATA[9000]]>"), true,
                     "239.0.0.1", 9000},
        SettingsCase{"WhiteSpaceAroundValues", ROLE("\n   1 \n"), NET("\n\t 239.0.0.1 \n", "  9000\n"), true,
                     "239.0.0.1", 9000},
        SettingsCase{"EmptyFiles", "", "", false, "0.0.0.0", 0}),
    PrintSettingsCase);

#undef ROLE
#undef NET

}  // namespace
