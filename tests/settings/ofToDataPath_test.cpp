// The data-directory rule: only "/" and an exact "data/" prefix count as resolved.
#include "ofUtils.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct DataPathCase {
  const char* path;
  const char* expected;
};

// The quotes keep the empty path and the one with a leading space readable in a failure message.
void PrintTo(const DataPathCase& c, std::ostream* os) { *os << '"' << c.path << '"'; }

class DataPath : public ::testing::TestWithParam<DataPathCase> {};

TEST_P(DataPath, ResolvesUnderData) {
  EXPECT_EQ(ofToDataPath(GetParam().path), GetParam().expected);
}

// The match is on the text alone, with no clean-up of the path. "data" lacks the slash and so
// becomes "data/data", and "Data/a.xml" differs in case and gets the prefix too. "./" and "../"
// stay in the result as they are, backslashes and drive letters don't make a path absolute, and an
// empty path gives the directory itself, "data/".
INSTANTIATE_TEST_SUITE_P(
    Paths, DataPath,
    ::testing::Values(DataPathCase{"configuration/networkId.xml", "data/configuration/networkId.xml"},
                      DataPathCase{"a.xml", "data/a.xml"},
                      DataPathCase{"/etc/a.xml", "/etc/a.xml"},
                      DataPathCase{"/", "/"},
                      DataPathCase{"data/a.xml", "data/a.xml"},
                      DataPathCase{"data/", "data/"},
                      DataPathCase{"data", "data/data"},
                      DataPathCase{"dat", "data/dat"},
                      DataPathCase{"Data/a.xml", "data/Data/a.xml"},
                      DataPathCase{"./a.xml", "data/./a.xml"},
                      DataPathCase{"../a.xml", "data/../a.xml"},
                      DataPathCase{"\\a.xml", "data/\\a.xml"},
                      DataPathCase{"C:\\a.xml", "data/C:\\a.xml"},
                      DataPathCase{" /a.xml", "data/ /a.xml"},
                      DataPathCase{"", "data/"}));

}  // namespace
