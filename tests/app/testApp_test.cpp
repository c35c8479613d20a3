// The server's colour step: red and green from the pointer, blue from the clock, over
// uptimes up to 400 days.
#include "testApp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>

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

namespace {

// ---- blue on the 64-bit clock, over long uptimes ----

constexpr int64_t kSecondMicros = 1000000;
constexpr int64_t kDayMicros = 86400 * kSecondMicros;
constexpr int64_t kWrapMicros = (int64_t{1} << 31) * 1000;  // where a signed 32-bit count of ms ends
const double kPeriod = 20 * M_PI;                           // seconds

struct UptimeCase {
  const char* name;
  int64_t micros;
};
void PrintTo(const UptimeCase& c, std::ostream* os) { *os << c.name; }

class ServerColourAtUptime : public ::testing::TestWithParam<UptimeCase> {};

// The worked values of the sine, a period on: the start, 10 s, just past the crest, the
// trough.
TEST_P(ServerColourAtUptime, KeepsThePhaseOfTheSine) {
  const double periodStart = std::floor(GetParam().micros / 1e6 / kPeriod) * kPeriod;
  struct Point {
    double offset;
    int blue;
  };
  for (const Point p : {Point{0, 190}, Point{10, 243}, Point{5 * M_PI + 1, 253}, Point{15 * M_PI, 127}}) {
    SCOPED_TRACE(std::to_string(p.offset) + " s into the period");
    const int64_t micros = std::llround((periodStart + p.offset) * 1e6);
    EXPECT_EQ(serverColourAt(0, 0, micros).blue, p.blue);
  }
}

// Frame after frame at 60 Hz for a whole period: blue moves by a step or two at most and
// still spans the full range.
TEST_P(ServerColourAtUptime, FollowsTheSineSmoothlyFrameAfterFrame) {
  const int64_t frameMicros = kSecondMicros / 60;
  int previous = serverColourAt(0, 0, GetParam().micros).blue;
  int lowest = previous, highest = previous;
  for (int64_t frame = 1; frame * frameMicros < static_cast<int64_t>(kPeriod * 1e6) + kSecondMicros; ++frame) {
    const int64_t micros = GetParam().micros + frame * frameMicros;
    const int blue = serverColourAt(0, 0, micros).blue;
    ASSERT_LE(std::abs(blue - previous), 2) << "at " << micros << " us";
    previous = blue;
    lowest = std::min(lowest, blue);
    highest = std::max(highest, blue);
  }
  EXPECT_EQ(lowest, 127);
  EXPECT_GE(highest, 253);
}

// Across the ends of 32-bit millisecond counts (24.86 and 49.71 days), the run starts 30 s
// before them.
INSTANTIATE_TEST_SUITE_P(
    Uptimes, ServerColourAtUptime,
    ::testing::Values(UptimeCase{"OneDay", kDayMicros},
                      UptimeCase{"AcrossTheEndOfInt", kWrapMicros - 30 * kSecondMicros},
                      UptimeCase{"TwentyFiveDays", 25 * kDayMicros},
                      UptimeCase{"AcrossTheEndOfUnsignedInt", 2 * kWrapMicros - 30 * kSecondMicros},
                      UptimeCase{"FiftyDays", 50 * kDayMicros}, UptimeCase{"HundredDays", 100 * kDayMicros},
                      UptimeCase{"FourHundredDays", 400 * kDayMicros}),
    [](const ::testing::TestParamInfo<UptimeCase>& info) { return info.param.name; });

TEST(ServerColourAt, AgreesWithTheSecondsFormAtSmallReadings) {
  for (const int64_t micros : {int64_t{0}, 10 * kSecondMicros, int64_t{123456789}}) {
    SCOPED_TRACE(micros);
    EXPECT_EQ(serverColourAt(300, -1, micros).blue, serverColour(300, -1, micros / 1e6f).blue);
    EXPECT_EQ(serverColourAt(300, -1, micros).red, 45);
    EXPECT_EQ(serverColourAt(300, -1, micros).green, -1);
  }
}

}  // namespace
