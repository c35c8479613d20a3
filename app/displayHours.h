// --display-hours HH:MM-HH:MM: the hours of the day, local time in the machine's time zone,
// in which a kiosk's display is awake; outside them it sleeps (the runner's
// ofSetDisplayAsleep) while the link runs on, so that the first frame of the morning shows
// the current colour. A range whose end comes before its start crosses midnight.
#pragma once

#include <cstdint>
#include <string>

struct displayHours {
  bool set = false;
  int startMinute = 0;  // of the day, 0..1439: the display wakes
  int endMinute = 0;    // the display sleeps
};

// "HH:MM-HH:MM", two digits each, 00:00 to 23:59, start and end apart. False for any other
// text, *out untouched.
bool ParseDisplayHours(const std::string& text, displayHours* out);

// Whether the display sleeps at `minute` of the day: outside [start, end).
bool AsleepAt(const displayHours& hours, int minute);

// The minute of the day now, in local time (the TZ environment variable, else the
// machine's zone).
int LocalMinuteOfDay();

// Follows the hours from the frame loop: asks the clock once a second, and puts the display
// to sleep or wakes it when the hours say so, saying each change once on standard error.
class displaySchedule {
 public:
  displayHours hours;
  // Once per update step; true while the display sleeps.
  bool frame(int64_t nowMicros);

 private:
  bool asleep_ = false;
  bool checked_ = false;
  int64_t nextCheck_ = 0;
};
