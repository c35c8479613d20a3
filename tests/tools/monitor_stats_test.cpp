// The monitor's counting, in-process: what a client applies of each datagram, loss and
// reordering from the frame counter of senders that count, and the bounded per-sender table.
#include "monitor_stats.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

namespace {

using clmonitor::CounterTracker;
using clmonitor::MonitorStats;
using clrecord::EncodeRecord;
using Bytes = std::vector<unsigned char>;

// Counters of servers that each count from 0 for the given number of records.
std::vector<uint32_t> Runs(std::initializer_list<uint32_t> lengths) {
  std::vector<uint32_t> counters;
  for (uint32_t n : lengths) {
    for (uint32_t c = 0; c < n; ++c) counters.push_back(c);
  }
  return counters;
}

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
        CounterCase{"EdgeOfTheWindow", {0, 1025, 1}, 1023, 1, 0, 0},
        // Restarts after short runs: the counter goes on from below, record after record.
        CounterCase{"TwoRestartsAfterShortRuns", Runs({87, 87, 87}), 0, 0, 0, 2},
        CounterCase{"RestartOfASenderJoinedMidStream", {500, 501, 0, 1, 2}, 0, 0, 0, 1},
        CounterCase{"LateCopiesInARowAreNoRestartWhenTheyFillGaps", {0, 5, 2, 3, 6}, 2, 2, 0, 0},
        CounterCase{"OneLateCopyThenTheNextIsNoRestart", {0, 1, 2, 3, 1, 4}, 0, 1, 1, 0}),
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
  EXPECT_EQ(lines[0], "127.0.0.2          0 rec/s  no colour yet  no counter"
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

// Only a sender whose reserved bytes advance by one gets loss and order counts.
struct SenderCase {
  const char* name;
  std::vector<uint32_t> reserved;
  const char* counts;  // what its line shows after the colour
};
void PrintTo(const SenderCase& c, std::ostream* os) { *os << c.name; }

class CounterOrNot : public testing::TestWithParam<SenderCase> {};

TEST_P(CounterOrNot, LossAndOrderOnlyForSendersThatCount) {
  MonitorStats stats;
  for (uint32_t r : GetParam().reserved) {
    const auto record = EncodeRecord({1, 2, 3, static_cast<int32_t>(r)});
    stats.add("198.51.100.10:20290", record.data(), 16);
  }
  const std::vector<std::string> lines = stats.tick(1.0);
  ASSERT_EQ(lines.size(), 1u);
  const std::string after = lines[0].substr(lines[0].find("colour 1 2 3  ") + 14);
  EXPECT_EQ(after, GetParam().counts);
}

INSTANTIATE_TEST_SUITE_P(
    Senders, CounterOrNot,
    testing::Values(SenderCase{"Counting", {7, 8, 9, 10, 11}, "lost 0  reordered 0  other size 0"},
                    SenderCase{"CountingWithLoss", {0, 1, 2, 5, 6, 7}, "lost 2  reordered 0  other size 0"},
                    // Left at 0: once read as 119 duplicates.
                    SenderCase{"ReservedLeftAtZero", std::vector<uint32_t>(120, 0), "no counter  other size 0"},
                    // Other bytes: once read as billions lost.
                    SenderCase{"ReservedUsedOtherwise", {0x12345678, 0x9abcdef0, 0x0badf00d, 0xdeadbeef, 0x0},
                               "no counter  other size 0"},
                    SenderCase{"OneRecord", {5}, "no counter  other size 0"},
                    // Two in a row may be chance; three are a counter.
                    SenderCase{"TwoRecordsInARow", {7, 8}, "no counter  other size 0"},
                    SenderCase{"ThreeRecordsInARow", {7, 8, 9}, "lost 0  reordered 0  other size 0"}),
    [](const testing::TestParamInfo<SenderCase>& info) { return info.param.name; });

// One record from each of a great many senders: the table stays at its cap, a tick shows at
// most its line cap and one line for the rest, and idle senders leave.
TEST(MonitorStats, ManySendersKeepTheTableAndTheTickBounded) {
  MonitorStats stats;
  const auto record = EncodeRecord({1, 2, 3, 0});
  constexpr int kSenders = 100000;
  for (int i = 0; i < kSenders; ++i) {
    const std::string sender = "10." + std::to_string(i >> 16) + "." + std::to_string((i >> 8) & 255) + "." +
                               std::to_string(i & 255) + ":20290";
    stats.add(sender, record.data(), 16);
  }
  EXPECT_EQ(stats.senders().size(), MonitorStats::kMaxSenders);
  const std::vector<std::string> lines = stats.tick(1.0);
  ASSERT_EQ(lines.size(), MonitorStats::kMaxLines + 1);
  EXPECT_EQ(lines.back(), "... 980 more senders (980 rec/s); 99000 datagrams from senders beyond the table's 1000");
  EXPECT_EQ(stats.activeSenders(), 1000);

  // Newcomers that find no room get the places of the senders that went quiet, from the
  // next interval on.
  stats.add("10.2.0.1:20290", record.data(), 16);
  for (int i = 0; i < 5; ++i) stats.add("10.2.0.2:20290", record.data(), 16);
  EXPECT_EQ(stats.tick(1.0), std::vector<std::string>{"... 6 datagrams from senders beyond the table's 1000"});
  EXPECT_TRUE(stats.senders().empty()) << "the quiet senders kept their places while others found none";
  stats.add("10.2.0.3:20290", record.data(), 16);
  stats.add("10.2.0.2:20290", record.data(), 16);
  EXPECT_EQ(stats.tick(1.0).size(), 2u);

  // Quiet from now on: after ten seconds the table is empty, the counts stay.
  for (int second = 0; second < 9; ++second) EXPECT_EQ(stats.tick(1.0).size(), 2u);
  EXPECT_TRUE(stats.tick(1.0).empty());
  EXPECT_TRUE(stats.senders().empty());
  EXPECT_TRUE(stats.anySeen());
  EXPECT_EQ(stats.quietSeconds(), 10.0);
  EXPECT_EQ(stats.summary(13.0), "summary: 13 s, 1002 senders, 1002 records, 0 lost, 0 reordered, 0 of other size, "
                                 "99006 from senders beyond the table");
  // A sender that comes back after it left is counted again.
  stats.add("10.0.0.1:20290", record.data(), 16);
  EXPECT_EQ(stats.tick(1.0).size(), 1u);
  EXPECT_EQ(stats.quietSeconds(), 0.0);
}

// Two servers on one host send from one address but not from one port.
TEST(MonitorStats, SendersOnOneAddressWithTwoPortsAreTwo) {
  MonitorStats stats;
  for (int32_t c = 0; c < 5; ++c) {
    const auto a = EncodeRecord({1, 1, 1, c}), b = EncodeRecord({2, 2, 2, c});
    stats.add("198.51.100.10:20290", a.data(), 16);
    stats.add("198.51.100.10:40000", b.data(), 16);
  }
  const std::vector<std::string> lines = stats.tick(1.0);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(stats.activeSenders(), 2);
  for (const std::string& line : lines) EXPECT_NE(line.find("lost 0  reordered 0  other size 0"), std::string::npos) << line;
}

}  // namespace
