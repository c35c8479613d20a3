/*
 * Turns a range of clock times into a display that sleeps and wakes. Parsing reduces both ends to
 * minutes of the day, and a range test that needs no clock decides between sleeping and waking.
 * The schedule, called from the frame loop, applies that test to the local time about once a
 * second and passes only changes on to the runner.
 */
#include "displayHours.h"

#include <ctime>

#include "diagnostics.h"
#include "ofAppRunner.h"

namespace {

bool twoDigits(const std::string& text, size_t at, int most, int* out) {
  if (at + 2 > text.size()) return false;
  const char a = text[at], b = text[at + 1];
  if (a < '0' || a > '9' || b < '0' || b > '9') return false;
  *out = (a - '0') * 10 + (b - '0');
  return *out <= most;
}

bool clockTime(const std::string& text, size_t at, int* minute) {
  int h = 0, m = 0;
  // The separator is read only after two digits were found before it. "07:30" gives 7 * 60 + 30 =
  // 450.
  if (!twoDigits(text, at, 23, &h) || text[at + 2] != ':' || !twoDigits(text, at + 3, 59, &m)) return false;
  *minute = h * 60 + m;
  return true;
}

}  // namespace

bool ParseDisplayHours(const std::string& text, displayHours* out) {
  displayHours hours;
  if (text.size() != 11 || text[5] != '-') return false;
  if (!clockTime(text, 0, &hours.startMinute) || !clockTime(text, 6, &hours.endMinute)) return false;
  // Equal ends would take the midnight branch of AsleepAt, which is then awake at every minute.
  if (hours.startMinute == hours.endMinute) return false;
  hours.set = true;
  *out = hours;
  return true;
}

bool AsleepAt(const displayHours& hours, int minute) {
  if (!hours.set) return false;
  // For 22:00-06:00 (1320 and 360), 23:00 passes the first test and 05:00 the second; noon passes
  // neither and sleeps.
  const bool awake = hours.startMinute < hours.endMinute
                         ? minute >= hours.startMinute && minute < hours.endMinute
                         : minute >= hours.startMinute || minute < hours.endMinute;
  return !awake;
}

int LocalMinuteOfDay() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  return local.tm_hour * 60 + local.tm_min;
}

bool displaySchedule::frame(int64_t nowMicros) {
  // Until the first check has run, checked_ lets the call through whatever value nowMicros starts
  // from.
  if (!hours.set || (checked_ && nowMicros < nextCheck_)) return asleep_;
  nextCheck_ = nowMicros + 1000000;
  const bool asleep = AsleepAt(hours, LocalMinuteOfDay());
  checked_ = true;
  // Awake at the start is as without the option: nothing to say or do.
  if (asleep == asleep_) return asleep_;
  asleep_ = asleep;
  const int wake = hours.startMinute, sleep = hours.endMinute;
  if (asleep) {
    cldiag::Say("outside the display hours %02d:%02d-%02d:%02d: the display sleeps until %02d:%02d; the link keeps running",
                wake / 60, wake % 60, sleep / 60, sleep % 60, wake / 60, wake % 60);
  } else {
    cldiag::Say("within the display hours %02d:%02d-%02d:%02d: the display is awake until %02d:%02d", wake / 60,
                wake % 60, sleep / 60, sleep % 60, sleep / 60, sleep % 60);
  }
  ofSetDisplayAsleep(asleep);
  return asleep_;
}
