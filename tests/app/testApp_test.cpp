// The server's colour step: red and green from the pointer, blue from the clock.
#include "testApp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

namespace {

struct ColourCase {
  const char* name;
  int mouseX, mouseY;
  float seconds;
  int red, green, blue;
};

void PrintTo(const ColourCase& c, std::ostream* os) { *os << c.name; }

std::string PrintColourCase(const ::testing::TestParamInfo<ColourCase>& info) { return info.param.name; }

class ServerColour : public ::testing::TestWithParam<ColourCase> {};

TEST_P(ServerColour, FollowsThePointerAndTheSlowSine) {
  const ColourCase& c = GetParam();
  const networkPacket colour = serverColour(c.mouseX, c.mouseY, c.seconds);
  EXPECT_EQ(colour.red, c.red);
  EXPECT_EQ(colour.green, c.green);
  EXPECT_EQ(colour.blue, c.blue);
  EXPECT_EQ(colour.reserved, 0);
}

const float kPi = static_cast<float>(M_PI);

// Positions outside the window come with a held button; the remainders keep their sign.
INSTANTIATE_TEST_SUITE_P(
    Worked, ServerColour,
    ::testing::Values(ColourCase{"PointerAtOrigin", 0, 0, 0.0f, 0, 0, 190},
                      ColourCase{"JustBelowTheModulus", 254, 299, 0.0f, 254, 44, 190},
                      ColourCase{"AtTheModulus", 255, 0, 0.0f, 0, 0, 190},
                      ColourCase{"PastTheWindowEdge", 499, 0, 0.0f, 244, 0, 190},
                      ColourCase{"LeftOfTheWindow", -3, 0, 0.0f, -3, 0, 190},
                      ColourCase{"AboveAndLeftOfTheWindow", -3, -300, 0.0f, -3, -45, 190},
                      ColourCase{"TenSeconds", 0, 0, 10.0f, 0, 0, 243},
                      // The float nearest 5 pi misses the crest by enough to give 253, not 254.
                      ColourCase{"NearTheCrest", 0, 0, 5 * kPi, 0, 0, 253},
                      ColourCase{"AtTheTrough", 0, 0, 15 * kPi, 0, 0, 127},
                      ColourCase{"PointerAndClockTogether", 300, -1, 10.0f, 45, -1, 243}),
    PrintColourCase);

}  // namespace
