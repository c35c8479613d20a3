// The chaos soak's judgement on made-up runs: a server whose colour moves every frame, one
// client screen that follows it except where a case says otherwise.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "chaos_log.h"

namespace {

using clchaos::Colour;
using clchaos::RunLog;

// Seconds. Leaves a calm span from 15 to 118 s, with room for the faults and their recoveries
// below.
constexpr double kEnd = 120;

// Frame 249 is (249, 0, 130) and frame 250 is (0, 1, 130). Colours repeat only after 62,500 frames
// and a run sends 7,201, so a stale colour cannot pass for a fresh one.
Colour SentAt(int frame) { return Colour{frame % 250, (frame / 250) % 250, 130}; }

// The screen shows, at each 40 ms sample, the record sent 30 ms before, unless `frozenAt`
// says it shows something else then (a stale colour, the bare root).
RunLog Room(const std::function<bool(double, Colour*)>& frozenAt = nullptr) {
  RunLog log;
  // Must equal the source of the records below, or Timeline would take them for another sender's.
  log.room["server_address"] = "198.51.100.10";
  log.begin = 0;
  log.end = kEnd;
  log.screens.push_back({"server", "server", ":1", "-", 0, 0, "x-server"});
  // Second in the list, hence the screen number 1 in the samples.
  log.screens.push_back({"c01", "client", ":2", "-", 0, 0, "x-1"});
  for (int f = 0; f <= kEnd * 60; ++f) log.records.push_back({f / 60.0, "198.51.100.10", SentAt(f), uint32_t(f)});
  Colour last{-1, -1, -1};
  for (int k = 0; k <= kEnd * 25; ++k) {
    const double t = k * 0.04;
    // At t = 1 s this is floor(0.97 * 60) = frame 58. At t = 0 the frame would be negative, so the
    // next line shows grey instead.
    Colour c = SentAt(static_cast<int>(std::floor((t - 0.03) * 60)));
    if (t < 0.03) c = clchaos::kGrey;
    // The returned bool is not looked at; a case changes the picture through the pointer.
    if (frozenAt) frozenAt(t, &c);
    // Only changes are logged, so a frozen screen leaves a gap between samples, which is what the
    // stall check measures. The first colour differs from the impossible -1 and is therefore
    // logged.
    if (c != last) log.samples.push_back({t, 1, c});
    last = c;
  }
  for (double t = 0.5; t < kEnd; t += 1) {
    log.reports.push_back({t, "server", "server", "sending", 60, 60, long(t), 0});
    log.reports.push_back({t + 0.1, "c01", "client", "following", 60, 60, long(t), 0});
  }
  // The stall check goes through the units named here. Their first 10 s count as down, which is
  // over before the calm span begins at 15 s.
  log.units.push_back({0, true, "server", 0});
  log.units.push_back({0, true, "c01", 0});
  return log;
}

clchaos::Verdict Judge(const RunLog& log, std::string* markdown = nullptr) {
  std::string md;
  std::vector<std::string> details;
  const clchaos::Verdict v = clchaos::WriteReport(log, clchaos::ReportOptions{}, &md, &details);
  if (markdown) *markdown = md;
  return v;
}

TEST(ChaosReport, ARoomThatFollowsPasses) {
  RunLog log = Room();
  // The screen follows throughout, so it is in step at the very moment of the clear and the
  // recovery is 0.
  log.faults.push_back({"bridge-down", "bridge", 30, 34});
  std::string md;
  const clchaos::Verdict v = Judge(log, &md);
  EXPECT_TRUE(v.passed());
  EXPECT_NE(md.find("| bridge-down | 1 | 0.00 | 0.00 | 0.00 | 0 | 1 of 1 |"), std::string::npos) << md;
}

TEST(ChaosReport, TheTimeToFollowAgainIsFromTheClearToTheFirstSampleInStep) {
  // Stale from the fault's start until 0.6 s after its clear.
  RunLog log = Room([](double t, Colour* c) {
    // Holds the colour sent at 30 s. The recovery is 34.6 - 34 = 0.60 s, which is over 0.25 and so
    // gives "0 of 1".
    if (t >= 30 && t < 34.6) *c = SentAt(30 * 60);
    return true;
  });
  log.faults.push_back({"loss", "server-link", 30, 34});
  std::string md;
  const clchaos::Verdict v = Judge(log, &md);
  EXPECT_TRUE(v.passed());
  EXPECT_NE(md.find("| loss | 1 | 0.60 | 0.60 | 0.60 | 0 | 0 of 1 |"), std::string::npos) << md;
}

TEST(ChaosReport, FaultsThatEndAnInstanceCountFromItsWindowBeingBack) {
  // The X server is away from 30 s; the window shows again (grey) at 40 s, in step at 40.2.
  RunLog log = Room([](double t, Colour* c) {
    // Black until 40 s, although the clear is at 35. Counted from the clear the time would be 5.2
    // s; from the window's return it is 0.2.
    if (t >= 30 && t < 40) *c = clchaos::kBlack;
    else if (t >= 40 && t < 40.2) *c = clchaos::kGrey;
    return true;
  });
  log.faults.push_back({"xkill", "x-1", 30, 35});
  // Status 4 is no signal, and the fault explains it because c01 runs on x-1.
  log.units.push_back({30, false, "c01", 4});
  log.units.push_back({39.5, true, "c01", 0});
  std::string md;
  const clchaos::Verdict v = Judge(log, &md);
  EXPECT_TRUE(v.passed());
  EXPECT_NE(md.find("| xkill | 1 | 0.20 | 0.20 | 0.20 |"), std::string::npos) << md;
}

TEST(ChaosReport, AServerKilledCountsFromItsSuccessorsFirstRecord) {
  // Dead from 60 s; the new server sends from 64.9 s, before the script saw it start.
  RunLog log = Room([](double t, Colour* c) {
    // The first fresh sample is at 65.04 s and the first record after the gap at 64.9, which makes
    // 0.14 s.
    if (t >= 60 && t < 65.01) *c = SentAt(60 * 60);
    return true;
  });
  auto& r = log.records;
  r.erase(std::remove_if(r.begin(), r.end(), [](const clchaos::Record& x) { return x.t > 60 && x.t < 64.89; }),
          r.end());
  // The clear comes after the new server's first record; measured from here the screen would
  // already be in step.
  log.faults.push_back({"server-kill", "server", 60, 65.1});
  log.units.push_back({60, false, "server", 128 + 9});
  log.units.push_back({64.5, true, "server", 0});
  std::string md;
  EXPECT_TRUE(Judge(log, &md).passed());
  EXPECT_NE(md.find("| server-kill | 1 | 0.14 |"), std::string::npos) << md;
}

TEST(ChaosReport, EachFailureIsCounted) {
  // One change to a good run and the four counts it should give. A null screen follows the server,
  // and a null change leaves the log alone.
  struct Case {
    const char* what;
    std::function<bool(double, Colour*)> screen;
    std::function<void(RunLog*)> change;
    int stalls, crashes, lost, notCleared;
  };
  const std::vector<Case> cases = {
      {"a screen that stays stale after the clear",
       [](double t, Colour* c) {
         // The stillness begins inside the fault added below, so it counts as not cleared and not
         // as a stall.
         if (t >= 30 && t < 80) *c = SentAt(30 * 60);
         return true;
       },
       nullptr, 0, 0, 0, 1},
      {"a screen stale at the end", [](double t, Colour* c) {
         // No sample follows the freeze, so there is no gap to call a stall; only the check at the
         // end sees it.
         if (t >= 116) *c = SentAt(116 * 60);
         return true;
       },
       nullptr, 0, 0, 1, 0},
      {"a picture that stands still in calm", [](double t, Colour* c) {
         // Well away from the fault at 30 s, so the 10 s of stillness are calm.
         if (t >= 60 && t < 70) *c = SentAt(60 * 60);
         return true;
       },
       nullptr, 1, 0, 0, 0},
      {"reports that stop in calm", nullptr,
       [](RunLog* log) {
         auto& r = log->reports;
         // Leaves c01's reports at 59.6 and 70.6 s, a silence of 11 s.
         r.erase(std::remove_if(r.begin(), r.end(), [](const clchaos::Report& x) {
                   return x.name == "c01" && x.t > 60 && x.t < 70;
                 }),
                 r.end());
       },
       1, 0, 0, 0},
      {"reports that stop during a fault", nullptr,
       [](RunLog* log) {
         auto& r = log->reports;
         r.erase(std::remove_if(r.begin(), r.end(), [](const clchaos::Report& x) {
                   // The silence from 59.6 to 66.6 s overlaps the fault's interval, which opens at
                   // 59.5, so it is not a stall.
                   return x.name == "c01" && x.t > 60 && x.t < 66;
                 }),
                 r.end());
         log->faults.push_back({"client-stop", "c01", 60, 64});
       },
       0, 0, 0, 0},
      {"a segmentation fault during a fault", nullptr,
       [](RunLog* log) {
         log->faults.push_back({"junk-data", "-", 60, 64});
         // Code 139 is SIGSEGV, which is a crash whatever fault is under way.
         log->units.push_back({61, false, "c01", 128 + 11});
         log->units.push_back({66, true, "c01", 0});
       },
       0, 1, 0, 0},
      {"an exit during no fault", nullptr,
       [](RunLog* log) {
         log->units.push_back({61, false, "c01", 1});
         log->units.push_back({66, true, "c01", 0});
       },
       0, 1, 0, 0},
      {"the server killed by the fault that kills it", nullptr,
       [](RunLog* log) {
         log->faults.push_back({"server-kill", "server", 60, 65});
         // SIGKILL is not among the crash signals, and the fault explains the server's exit.
         log->units.push_back({60, false, "server", 128 + 9});
         log->units.push_back({65, true, "server", 0});
       },
       0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    RunLog log = Room(c.screen);
    if (c.change) c.change(&log);
    // WriteReport needs the faults in order of start.
    std::sort(log.faults.begin(), log.faults.end(),
              [](const clchaos::Fault& a, const clchaos::Fault& b) { return a.start < b.start; });
    // Gives every case a fault by 30 s at the latest, so that a stale screen has a clear to be
    // measured from. Going in at the front keeps the order.
    if (log.faults.empty() || log.faults.front().start > 30) log.faults.insert(log.faults.begin(), {"bridge-down", "bridge", 30, 34});
    const clchaos::Verdict v = Judge(log);
    EXPECT_EQ(v.stalls, c.stalls) << c.what;
    EXPECT_EQ(v.crashes, c.crashes) << c.what;
    EXPECT_EQ(v.screensLost, c.lost) << c.what;
    EXPECT_EQ(v.notCleared, c.notCleared) << c.what;
    // The run passes only if all four counts are zero.
    EXPECT_EQ(v.passed(), c.stalls + c.crashes + c.lost + c.notCleared == 0) << c.what;
  }
}

}  // namespace
