// The numbers and groups people type on the program's and the monitor's command lines.
#include "linkText.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

// Checks which texts the two command line parsers accept, and that a refused number leaves the
// caller's variable alone.
struct WholeCase {
  const char* text;
  bool ok;
  long value;
};
void PrintTo(const WholeCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class Whole : public testing::TestWithParam<WholeCase> {};

TEST_P(Whole, TakesOnlyAWholeNumberWithinItsBounds) {
  // Lies outside the bounds of 1 to 65535, so finding it again after a refusal proves that nothing
  // was written.
  long value = -7;
  EXPECT_EQ(cllink::ParseWhole(GetParam().text, 1, 65535, &value), GetParam().ok);
  EXPECT_EQ(value, GetParam().ok ? GetParam().value : -7);
}

// The value of a refused case is not compared. The last text is too large for a 64-bit long, so
// overflow has to be refused too, not clamped.
INSTANTIATE_TEST_SUITE_P(Texts, Whole,
                         testing::Values(WholeCase{"1", true, 1}, WholeCase{"65535", true, 65535},
                                         WholeCase{"0", false, 0}, WholeCase{"65536", false, 0},
                                         WholeCase{"", false, 0}, WholeCase{"12abc", false, 0},
                                         WholeCase{"5 ", false, 0}, WholeCase{" 5", false, 0},
                                         WholeCase{"+5", false, 0}, WholeCase{"-", false, 0},
                                         WholeCase{"0x10", false, 0},
                                         WholeCase{"99999999999999999999", false, 0}));

// The first numbers 224 and 239 lie at the two ends of the multicast range; 240 is just past it.
TEST(MulticastGroup, IsAGroupInTheClassicGrammar) {
  for (const char* group : {"239.255.76.67", "224.0.0.0", "239.1", "0xEF.0.0.1"}) {
    EXPECT_TRUE(cllink::IsMulticastGroup(group)) << group;
  }
  for (const char* other : {"10.1.2.3", "240.0.0.1", "colours", "239.0.0.1 junk", ""}) {
    EXPECT_FALSE(cllink::IsMulticastGroup(other)) << other;
  }
}

}  // namespace
