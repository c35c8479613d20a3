// The monitor's counting, in-process: loss and reordering from the frame counter, and the
// per-sender table.
#include "monitor_stats.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using clmonitor::CounterTracker;
using clmonitor::MonitorStats;
using clrecord::EncodeRecord;
using Bytes = std::vector<unsigned char>;

struct CounterCase {
  const char* name;
  std::vector<uint32_t> counters;
  uint64_t lost, reordered, duplicates, restarts;
};

class Counters : public testing::TestWithParam<CounterCase> {};

TEST_P(Counters, CountLossOrderCopiesAndRestarts) {
  CounterTracker tracker;
  for (uint32_t c : GetParam().counters) tracker.add(c);
  EXPECT_EQ(tracker.lost(), GetParam().lost);
  EXPECT_EQ(tracker.reordered(), GetParam().reordered);
  EXPECT_EQ(tracker.duplicates(), GetParam().duplicates);
  EXPECT_EQ(tracker.restarts(), GetParam().restarts);
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, Counters,
    testing::Values(
        CounterCase{"InOrder", {0, 1, 2, 3, 4, 5}, 0, 0, 0, 0},
        CounterCase{"JoinedMidStream", {500, 501, 502}, 0, 0, 0, 0},
        CounterCase{"Gap", {0, 1, 4, 5, 9}, 5, 0, 0, 0},
        CounterCase{"GapFilledLater", {0, 1, 3, 2, 4}, 0, 1, 0, 0},
        CounterCase{"GapPartlyFilled", {0, 5, 2, 3}, 2, 2, 0, 0},
        CounterCase{"CopyOfTheLatest", {0, 1, 1}, 0, 0, 1, 0},
        CounterCase{"LateCopy", {0, 1, 2, 1}, 0, 1, 1, 0},
        CounterCase{"LateFromBeforeTheStart", {500, 501, 499}, 0, 1, 0, 0},
        CounterCase{"ServerRestart", {5000, 5001, 0, 1, 2}, 0, 0, 0, 1},
        CounterCase{"RestartKeepsEarlierLoss", {5000, 5003, 0, 1, 3}, 3, 0, 0, 1},
        CounterCase{"CounterWraps", {4294967294u, 4294967295u, 0, 1}, 0, 0, 0, 1},
        CounterCase{"BigJumpForward", {0, 3000, 2990}, 2998, 1, 0, 0},
        // Further back than the window: taken as a restart, not as a late record.
        CounterCase{"TooLateIsARestart", {0, 3000, 1000}, 2999, 0, 0, 1},
        CounterCase{"EdgeOfTheWindow", {0, 1025, 1}, 1023, 1, 0, 0}),
    [](const testing::TestParamInfo<CounterCase>& info) { return info.param.name; });

TEST(MonitorStats, ShowsEachSenderWithRateColourAndCounts) {
  MonitorStats stats;
  for (uint32_t c : {0u, 1u, 2u, 5u}) {
    const auto record = EncodeRecord({10, -3, 190, static_cast<int32_t>(c)});
    stats.add("198.51.100.10", record.data(), 16);
  }
  const Bytes twenty(20, 7);
  stats.add("198.51.100.10", twenty.data(), 20);
  stats.add("127.0.0.2", nullptr, 0);

  const std::vector<std::string> lines = stats.tick(2.0);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "127.0.0.2          0 rec/s  no colour yet  lost 0  reordered 0"
                      "  other size 1 (last 0 bytes)");
  EXPECT_EQ(lines[1], "198.51.100.10      2 rec/s  colour 10 -3 190  lost 2  reordered 0"
                      "  other size 1 (last 20 bytes)");
  EXPECT_EQ(stats.activeSenders(), 1);
  EXPECT_EQ(stats.summary(3.2),
            "summary: 3 s, 2 senders, 4 records, 2 lost, 0 reordered, 2 of other size");
}

TEST(MonitorStats, RateCoversOnlyTheLastInterval) {
  MonitorStats stats;
  for (uint32_t c = 0; c < 30; ++c) {
    const auto record = EncodeRecord({1, 2, 3, static_cast<int32_t>(c)});
    stats.add("198.51.100.10", record.data(), 16);
  }
  const auto restarted = EncodeRecord({1, 2, 3, 3000});
  stats.tick(1.0);
  stats.add("198.51.100.10", restarted.data(), 16);
  const auto copy = EncodeRecord({1, 2, 3, 3000});
  stats.add("198.51.100.10", copy.data(), 16);
  const std::vector<std::string> lines = stats.tick(1.0);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "198.51.100.10      2 rec/s  colour 1 2 3  lost 2970  reordered 0"
                      "  other size 0  duplicates 1");
  EXPECT_EQ(stats.tick(1.0)[0].substr(0, 25), "198.51.100.10      0 rec/");
  EXPECT_EQ(stats.activeSenders(), 0);
}

TEST(MonitorStats, TwoServersOnTheGroupAreBothActive) {
  MonitorStats stats;
  const auto a = EncodeRecord({1, 1, 1, 0}), b = EncodeRecord({2, 2, 2, 0});
  stats.add("198.51.100.10", a.data(), 16);
  stats.add("198.51.100.11", b.data(), 16);
  stats.tick(1.0);
  EXPECT_EQ(stats.activeSenders(), 2);
}

}  // namespace
