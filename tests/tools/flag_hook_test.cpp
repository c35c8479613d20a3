// --on-flag's runs, on the test's clock: once when a flag starts and once when it ends,
// never twice within a second for one flag, and a run that overstays is ended.
#include "flag_hook.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using clmonitor::FlagHook;
using clmonitor::ScreenFlag;

std::string Read(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Lets the runs end: updates on a clock that stands still, so nothing new is started.
void Settle(FlagHook* hook, const std::vector<ScreenFlag>& flags, double now) {
  for (int i = 0; i < 400 && hook->running() > 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    hook->update(flags, now);
  }
  ASSERT_EQ(hook->running(), 0u);
}

class FlagHookRuns : public testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/flag_hook_test.XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
    log_ = dir_ + "/log";
  }
  void TearDown() override {
    std::remove(log_.c_str());
    std::remove(dir_.c_str());
  }
  std::string dir_, log_;
};

TEST_F(FlagHookRuns, OncePerStartAndEndWithTheTextInTheEnvironment) {
  FlagHook hook("echo \"$COLOURLINK_FLAG_EVENT|$COLOURLINK_FLAG\" >> " + log_);
  const ScreenFlag silent{nullptr, "screen-4 not heard for 3 s", "silent:a", ""};
  const ScreenFlag later{nullptr, "screen-4 not heard for 9 s", "silent:a", ""};
  const ScreenFlag other{nullptr, "no server heard for 5 s", "no-server", ""};
  struct Step {
    double at;
    std::vector<ScreenFlag> flags;
  } steps[] = {
      {0.0, {silent}},
      {0.5, {silent}},          // still on: nothing
      {6.0, {later, other}},    // its words changed, the key did not; another starts
      {7.0, {other}},           // the first ends
      {7.5, {later, other}},    // starts again within a second: waits ...
      {7.9, {other}},           // ... and is gone before its turn: nothing
      {9.0, {}},                // the second ends
  };
  for (const Step& step : steps) {
    hook.update(step.flags, step.at);
    Settle(&hook, step.flags, step.at);  // one after the other, so the log keeps the order
  }
  EXPECT_EQ(Read(log_),
            "start|screen-4 not heard for 3 s\n"
            "start|no server heard for 5 s\n"
            "end|screen-4 not heard for 9 s\n"
            "end|no server heard for 5 s\n");
  EXPECT_EQ(hook.started(), 4u);
}

TEST_F(FlagHookRuns, AChangeWithinASecondWaitsItsTurn) {
  FlagHook hook("echo \"$COLOURLINK_FLAG_EVENT\" >> " + log_);
  const ScreenFlag flag{nullptr, "x", "k", ""};
  hook.update({flag}, 0.0);
  Settle(&hook, {flag}, 0.0);
  hook.update({}, 0.4);  // too soon
  Settle(&hook, {}, 0.4);
  EXPECT_EQ(Read(log_), "start\n");
  hook.update({}, 1.0);
  Settle(&hook, {}, 1.0);
  EXPECT_EQ(Read(log_), "start\nend\n");
}

TEST_F(FlagHookRuns, ARunThatOverstaysIsEndedAndTheMonitorNeverWaits) {
  FlagHook hook("sleep 60; echo late >> " + log_);
  const ScreenFlag flag{nullptr, "x", "k", ""};
  hook.update({flag}, 0.0);
  EXPECT_EQ(hook.running(), 1u);  // started, not waited for
  hook.update({flag}, FlagHook::kMaxRunSeconds - 0.5);
  EXPECT_EQ(hook.running(), 1u);
  hook.update({flag}, FlagHook::kMaxRunSeconds);
  EXPECT_EQ(hook.running(), 0u);
  EXPECT_EQ(Read(log_), "");
}

}  // namespace
