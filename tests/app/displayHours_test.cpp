// --display-hours: the text it takes, and which minutes of the day the display sleeps in.
#include "displayHours.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One text and its expected reading; the refused rows put 0 for both times, and those are not
// looked at.
struct ParseCase {
  std::string text;
  bool ok;
  int start, end;  // minutes of the day, when ok
};

TEST(DisplayHours, ParsesTwoClockTimesOfTwoDigitsEach) {
  // A time is hours * 60 + minutes, so 22:00 is 1320. An end before the start is accepted, but
  // equal times are refused, as are 24:00 and a trailing blank.
  const ParseCase cases[] = {
      {"08:00-22:00", true, 480, 1320},  {"22:00-06:00", true, 1320, 360}, {"00:00-23:59", true, 0, 1439},
      {"23:59-00:00", true, 1439, 0},    {"8:00-22:00", false, 0, 0},      {"08:00-22:0", false, 0, 0},
      {"24:00-06:00", false, 0, 0},      {"08:60-09:00", false, 0, 0},     {"08:00-08:00", false, 0, 0},
      {"08:00 22:00", false, 0, 0},      {"08.00-22.00", false, 0, 0},     {"08:00-22:00 ", false, 0, 0},
      {"", false, 0, 0},                 {"+8:00-22:00", false, 0, 0},     {"08:00--2:00", false, 0, 0},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE("'" + c.text + "'");
    // Fresh for each row, so that set cannot be left true by an earlier success.
    displayHours hours;
    // No time of day gives -7, so any write during a refusal shows.
    hours.startMinute = -7;
    ASSERT_EQ(ParseDisplayHours(c.text, &hours), c.ok);
    if (c.ok) {
      EXPECT_TRUE(hours.set);
      EXPECT_EQ(hours.startMinute, c.start);
      EXPECT_EQ(hours.endMinute, c.end);
    } else {
      EXPECT_FALSE(hours.set);
      EXPECT_EQ(hours.startMinute, -7) << "touched on a refusal";
    }
  }
}

struct AsleepCase {
  const char* hours;
  int minute;
  bool asleep;
};

// Awake from the start (included) to the end (excluded); across midnight when the end comes
// first.
TEST(DisplayHours, SleepsOutsideTheHoursAlsoAcrossMidnight) {
  // The rows sit on both sides of each edge: 479 sleeps and 480 is awake, 1319 is awake and 1320
  // sleeps. 23:59-00:00 leaves one waking minute, 1439.
  const AsleepCase cases[] = {
      {"08:00-22:00", 479, true},  {"08:00-22:00", 480, false}, {"08:00-22:00", 1319, false},
      {"08:00-22:00", 1320, true}, {"08:00-22:00", 0, true},    {"22:00-06:00", 1319, true},
      {"22:00-06:00", 1320, false}, {"22:00-06:00", 0, false},  {"22:00-06:00", 359, false},
      {"22:00-06:00", 360, true},  {"22:00-06:00", 720, true},  {"23:59-00:00", 1439, false},
      {"23:59-00:00", 0, true},
  };
  for (const AsleepCase& c : cases) {
    SCOPED_TRACE(std::string(c.hours) + " at minute " + std::to_string(c.minute));
    displayHours hours;
    ASSERT_TRUE(ParseDisplayHours(c.hours, &hours));
    EXPECT_EQ(AsleepAt(hours, c.minute), c.asleep);
  }
  EXPECT_FALSE(AsleepAt(displayHours{}, 0)) << "without the option the display never sleeps";
}

}  // namespace
