// colourlink-monitor --on-flag COMMAND: runs COMMAND (through the shell, /bin/sh -c, or
// cmd /c on Windows) when a flag starts and when it ends, with the flag's text in
// COLOURLINK_FLAG and "start" or "end" in COLOURLINK_FLAG_EVENT, so that a technician can
// send a mail or a chat message. The monitor never waits for it: a run is started and
// checked on at each update; one that runs longer than kMaxRunSeconds is ended. A flag
// runs the command at most once every kLeastGapSeconds: a change within that time waits,
// and a flag that ends and starts again in it runs nothing. The command's output goes to
// standard error, never to the monitor's standard output.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "screen_table.h"

namespace clmonitor {

class FlagHook {
 public:
  static constexpr double kMaxRunSeconds = 10;
  static constexpr double kLeastGapSeconds = 1;
  static constexpr std::size_t kMaxRunning = 16;  // further runs wait for a free place

  explicit FlagHook(std::string command);
  ~FlagHook();  // ends the runs still going
  FlagHook(const FlagHook&) = delete;
  FlagHook& operator=(const FlagHook&) = delete;

  // The flags at `now` (seconds of the caller's clock, never going back).
  void update(const std::vector<ScreenFlag>& flags, double now);

  std::size_t running() const { return runs_.size(); }
  uint64_t started() const { return started_; }

 private:
  struct Flag {
    std::string text;
    bool on = false;         // as the table says now
    bool announced = false;  // as the command was last told
    double lastRun = -1e9;
  };
  struct Run {
    long long process;  // its id (Windows: its handle)
    double startedAt;
  };
  bool spawn(const std::string& text, bool start, double now, std::string* why);
  void check(double now);

  std::string command_;
  std::map<std::string, Flag> flags_;  // by key
  std::vector<Run> runs_;
  uint64_t started_ = 0;
  bool failing_ = false;   // the command cannot be started
  bool overrun_ = false;   // a run was ended for its time
};

}  // namespace clmonitor
