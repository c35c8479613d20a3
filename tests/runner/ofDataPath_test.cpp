// The data-directory rule: only "/" and an exact "data/" prefix count as resolved.
#include "ofDataPath.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct DataPathCase {
  const char* path;
  const char* expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DataPathCase. The quotes make a leading space or an empty path visible in a failure.
void PrintTo(const DataPathCase& c, std::ostream* os) { *os << '"' << c.path << '"'; }

class DataPath : public ::testing::TestWithParam<DataPathCase> {};

TEST_P(DataPath, ResolvesUnderData) {
  EXPECT_EQ(ofToDataPath(GetParam().path), GetParam().expected);
}

// The prefix test needs the slash and the exact case: "data/" comes back as it is, while "data"
// becomes "data/data" and "Data/a.xml" gains the prefix. Dot segments are kept, not collapsed, and
// a backslash or a drive letter does not make a path absolute.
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

// A data root given on the command line takes the place of "data/", by the same rule.
struct RootCase {
  const char* root;
  const char* path;
  const char* expected;
};

void PrintTo(const RootCase& c, std::ostream* os) { *os << '"' << c.root << "\" + \"" << c.path << '"'; }

class DataPathRoot : public ::testing::TestWithParam<RootCase> {
 protected:
  // The root outlives the test that set it, so it is put back even after a failed case; otherwise
  // DataPath cases run later in the same process would resolve under it.
  void TearDown() override { ofSetDataPathRoot(""); }
};

TEST_P(DataPathRoot, ResolvesUnderTheRoot) {
  ofSetDataPathRoot(GetParam().root);
  EXPECT_EQ(ofToDataPath(GetParam().path), GetParam().expected);
}

// A root with or without its final slash gives a single separator. The root counts as a prefix
// only up to a whole folder name, so under "screens/a" the path "screens/ab/x.xml" still gains the
// root, and so does "data/x.xml", as "data/" has no special meaning there.
INSTANTIATE_TEST_SUITE_P(
    Roots, DataPathRoot,
    ::testing::Values(
        RootCase{"/etc/colourlink/screen-3", "configuration/networkId.xml",
                 "/etc/colourlink/screen-3/configuration/networkId.xml"},
        RootCase{"/etc/colourlink/screen-3/", "configuration/networkId.xml",
                 "/etc/colourlink/screen-3/configuration/networkId.xml"},
        RootCase{"screens/a", "configuration/networkId.xml", "screens/a/configuration/networkId.xml"},
        RootCase{"screens/a", "screens/a/x.xml", "screens/a/x.xml"},
        RootCase{"screens/a", "screens/ab/x.xml", "screens/a/screens/ab/x.xml"},
        RootCase{"screens/a", "data/x.xml", "screens/a/data/x.xml"},
        RootCase{"screens/a", "/x.xml", "/x.xml"},
        RootCase{"screens/a", "", "screens/a/"},
        RootCase{"/", "x.xml", "/x.xml"},
        RootCase{"", "x.xml", "data/x.xml"}));

}  // namespace
