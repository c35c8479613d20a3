// The room's key as the link's reader finds it: <key> in the network file, read under the
// data folder when relative, and --key winning over it.
#include "linkSettings.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "instance_folder.h"
#include "ofDataPath.h"

namespace {

struct KeyCase {
  const char* name;
  const char* element;                // the whole element as written; "" for none
  std::optional<std::string> option;  // --key
  bool named;
  const char* path;
  const char* problem;                // part of the one problem line; "" for none
};
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class KeyPath : public testing::TestWithParam<KeyCase> {};

TEST_P(KeyPath, ComesFromTheOptionOrTheNetworkFile) {
  cltest::WorkDir work;
  ASSERT_TRUE(work.ok());
  work.writeRole(cltest::RoleFile(false));
  work.writeNetwork(cltest::NetworkFileWith("        <ip>239.0.0.1</ip>\n        <port>9000</port>\n        " +
                                            std::string(GetParam().element) + "\n"));
  cllink::LinkOverrides overrides;
  overrides.keyPath = GetParam().option;
  const cllink::LinkReading reading = cllink::ReadLinkSettings(overrides);
  EXPECT_EQ(reading.settings.keyNamed, GetParam().named);
  EXPECT_EQ(reading.settings.keyPath, GetParam().path);
  if (*GetParam().problem) {
    ASSERT_EQ(reading.problems.size(), 1u);
    EXPECT_NE(reading.problems[0].find(GetParam().problem), std::string::npos) << reading.problems[0];
  } else {
    EXPECT_TRUE(reading.problems.empty()) << reading.problems.front();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sources, KeyPath,
    testing::Values(KeyCase{"None", "", std::nullopt, false, "", ""},
                    KeyCase{"RelativeUnderTheDataFolder", "<key>room.key</key>", std::nullopt, true, "data/room.key", ""},
                    KeyCase{"Absolute", "<key>/etc/colourlink/room.key</key>", std::nullopt, true,
                            "/etc/colourlink/room.key", ""},
                    KeyCase{"OptionWins", "<key>room.key</key>", std::string("other.key"), true, "other.key", ""},
                    KeyCase{"OptionAlone", "", std::string("/k/room.key"), true, "/k/room.key", ""},
                    // Named but empty: refused later, never read as no key.
                    KeyCase{"EmptyElement", "<key></key>", std::nullopt, true, "", ""},
                    KeyCase{"Misspelt", "<Key>room.key</Key>", std::nullopt, false, "",
                            "<Key> is not read (names are case-sensitive): write <key>; records are sent and applied "
                            "without a key"}),
    [](const testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

}  // namespace
