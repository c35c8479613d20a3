// The backup's rules on a driven clock: when it takes over, what stands it by, which records
// it never applies; then rooms of a primary and several backups, frame by frame, where
// exactly one backup must end up sending after the primary goes and none once it is back.
#include "backupRole.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace {

using clbackup::backupRole;
using clbackup::backupState;

constexpr uint16_t kGroupPort = 20290;

clnet::Endpoint At(uint32_t lastOctet, uint16_t port) {
  return clnet::Endpoint{clnet::Ipv4Address::FromHostOrder(0xC6336400u | lastOctet), port};  // 198.51.100.x
}

// Above every backup's address: a primary wins whatever its address.
const clnet::Endpoint kPrimary = At(200, kGroupPort);
const clnet::Endpoint kSelf = At(11, 40001);
const clnet::Endpoint kPrimaryOnOwnHost = At(11, kGroupPort);
const clnet::Endpoint kLowerBackup = At(5, 40100);
const clnet::Endpoint kHigherBackup = At(20, 40200);
const clnet::Endpoint kSamePortElsewhere = At(30, 40001);

// One step: records read (each with whether it counts), then the frame's end at `t` and
// whether it sends.
struct Step {
  int64_t t;
  bool listening;
  std::vector<clnet::Endpoint> heard;
  std::vector<bool> counts;
  bool sends;
};

struct RoleCase {
  const char* name;
  int64_t holdMs;
  clnet::Endpoint self;
  std::vector<Step> steps;
};

void PrintTo(const RoleCase& c, std::ostream* os) { *os << c.name; }

// Frames every 16 ms from `from` to `to` (inclusive), each reading `heard`, none sending.
std::vector<Step> Frames(int64_t from, int64_t to, std::vector<clnet::Endpoint> heard, std::vector<bool> counts,
                         bool sends = false) {
  std::vector<Step> steps;
  for (int64_t t = from; t <= to; t += 16) steps.push_back(Step{t, true, heard, counts, sends});
  return steps;
}

std::vector<Step> Join(std::vector<std::vector<Step>> parts) {
  std::vector<Step> all;
  for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

class BackupRole : public ::testing::TestWithParam<RoleCase> {};

TEST_P(BackupRole, FollowsItsSteps) {
  const RoleCase& c = GetParam();
  backupRole role(c.holdMs, kGroupPort);
  role.setSelf(c.self);
  for (const Step& s : c.steps) {
    for (size_t i = 0; i < s.heard.size(); ++i) {
      EXPECT_EQ(role.heard(s.heard[i]), static_cast<bool>(s.counts[i])) << "record " << i << " read at " << s.t;
    }
    EXPECT_EQ(role.frame(s.t, s.listening), s.sends) << "frame at " << s.t;
    EXPECT_EQ(role.state(), s.sends ? backupState::sending : backupState::standingBy) << "after the frame at " << s.t;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Steps, BackupRole,
    ::testing::Values(
        // Without its socket it hears nothing, so it must not send; the hold counts from
        // the moment it listens.
        RoleCase{"NeverTakesOverBeforeItListens", 250, kSelf,
                 {{0, false, {}, {}, false},
                  {400, false, {}, {}, false},
                  {1000, true, {}, {}, false},
                  {1249, true, {}, {}, false},
                  {1250, true, {}, {}, true},
                  {1266, true, {}, {}, true}}},
        // The last primary record was read at 96, so it came after 80: put at 88, the hold
        // ends at 338, and the first frame after that (352) takes over.
        RoleCase{"TakesOverTheHoldAfterThePrimaryStops", 250, kSelf,
                 Join({Frames(0, 96, {kPrimary}, {true}), Frames(112, 336, {}, {}), Frames(352, 400, {}, {}, true)})},
        RoleCase{"APrimaryStandsItByInTheFrameThatReadsIt", 250, kSelf,
                 Join({Frames(0, 240, {}, {}, false), Frames(256, 304, {}, {}, true),
                       {{320, true, {kPrimary}, {true}, false}}, Frames(336, 560, {}, {}, false),
                       Frames(576, 600, {}, {}, true)})},
        RoleCase{"APrimaryOnItsOwnHostIsAPrimary", 250, kSelf,
                 Join({Frames(0, 240, {}, {}, false), Frames(256, 256, {}, {}, true),
                       {{272, true, {kPrimaryOnOwnHost}, {true}, false}}})},
        // Its own records come back to its socket: they neither hold it back nor stand it by.
        RoleCase{"ItsOwnRecordsNeverCount", 250, kSelf,
                 Join({Frames(0, 240, {kSelf}, {false}), Frames(256, 400, {kSelf}, {false}, true)})},
        RoleCase{"OwnByThePortWhenItsAddressIsNotKnown", 250, clnet::Endpoint{clnet::Ipv4Address::Any(), 40001},
                 Join({Frames(0, 240, {kSelf}, {false}), Frames(256, 300, {kSelf}, {false}, true)})},
        RoleCase{"TheSamePortOnAnotherHostIsAnotherBackup", 250, kSelf,
                 Frames(0, 1000, {kSamePortElsewhere}, {true})},
        // A backup that sends is a server it hears: whatever their addresses, it stands by.
        RoleCase{"NeverTakesOverFromABackupItHears", 250, kSelf,
                 Join({Frames(0, 2000, {kHigherBackup}, {true}), Frames(2016, 2240, {kLowerBackup}, {true})})},
        RoleCase{"SendingItYieldsToALowerBackupOnly", 250, kSelf,
                 Join({Frames(0, 240, {}, {}), Frames(256, 256, {}, {}, true),
                       Frames(272, 400, {kHigherBackup, kSelf}, {false, false}, true),
                       {{416, true, {kHigherBackup, kLowerBackup, kHigherBackup}, {false, true, true}, false}},
                       Frames(432, 600, {kLowerBackup}, {true})})},
        // A frame after a stall reads what waited: it never takes over in that frame, and
        // the record counts as read at most kMaxEarlyMs before it.
        RoleCase{"AFrameThatReadsARecordNeverTakesOver", 250, kSelf,
                 {{0, true, {kPrimary}, {true}, false},
                  {5000, true, {kPrimary}, {true}, false},
                  {5229, true, {}, {}, false},
                  {5230, true, {}, {}, true}}},
        RoleCase{"ALongerHold", 1000, kSelf,
                 Join({Frames(0, 96, {kPrimary}, {true}), Frames(112, 1080, {}, {}), Frames(1096, 1200, {}, {}, true)})}),
    [](const ::testing::TestParamInfo<RoleCase>& info) { return std::string(info.param.name); });

TEST(BackupRank, LowerAddressThenLowerPort) {
  EXPECT_TRUE(backupRole::RanksBefore(At(5, 50000), At(6, 1)));
  EXPECT_FALSE(backupRole::RanksBefore(At(6, 1), At(5, 50000)));
  EXPECT_TRUE(backupRole::RanksBefore(At(5, 1000), At(5, 2000)));
  EXPECT_FALSE(backupRole::RanksBefore(At(5, 1000), At(5, 1000)));
  // By the address's value, not its bytes' order in memory.
  EXPECT_TRUE(backupRole::RanksBefore(At(0x00, 1), clnet::Endpoint{clnet::Ipv4Address::FromHostOrder(0xC6336500u), 1}));
}

// ---- rooms: a primary and backups on one clock ----
// Every instance runs frames of its own length from a phase of its own; a record sent in a
// frame reaches every other instance (and, looped back, its sender) before their next
// frames' readings.
struct BackupSpec {
  uint32_t lastOctet;
  int64_t holdMs;
  int64_t phaseMs;
  int64_t frameMs;
};

struct RoomCase {
  const char* name;
  std::vector<BackupSpec> backups;
  int expectedSender;  // index of the backup that must end up sending; -1: any one
};

void PrintTo(const RoomCase& c, std::ostream* os) { *os << c.name; }

class BackupRoom : public ::testing::TestWithParam<RoomCase> {};

TEST_P(BackupRoom, OneBackupSendsWhileThePrimaryIsGoneAndNoneOnceItIsBack) {
  const RoomCase& c = GetParam();
  constexpr int64_t kPrimaryFrameMs = 16, kKillMs = 3000, kBackMs = 8000, kEndMs = 12000;
  struct Backup {
    BackupSpec spec;
    backupRole role;
    clnet::Endpoint self;
    std::vector<clnet::Endpoint> inbox;
  };
  std::vector<Backup> backups;
  int64_t longestHold = 0, shortestHold = clbackup::kMostHoldMs, longestFrame = kPrimaryFrameMs;
  for (size_t i = 0; i < c.backups.size(); ++i) {
    const BackupSpec& s = c.backups[i];
    Backup b{s, backupRole(s.holdMs, kGroupPort), At(s.lastOctet, static_cast<uint16_t>(40000 + i)), {}};
    b.role.setSelf(b.self);
    backups.push_back(b);
    if (s.holdMs > longestHold) longestHold = s.holdMs;
    if (s.holdMs < shortestHold) shortestHold = s.holdMs;
    if (s.frameMs > longestFrame) longestFrame = s.frameMs;
  }
  int64_t bothSince = -1, longestBoth = 0;
  std::vector<int> sendersAtEnd;
  for (int64_t t = 0; t < kEndMs; ++t) {
    const bool primaryUp = t < kKillMs || t >= kBackMs;
    std::vector<clnet::Endpoint> sent;
    if (primaryUp && t % kPrimaryFrameMs == 0) sent.push_back(kPrimary);
    int sending = 0;
    for (Backup& b : backups) {
      if (t < b.spec.phaseMs || (t - b.spec.phaseMs) % b.spec.frameMs != 0) {
        if (b.role.sending()) ++sending;
        continue;
      }
      for (const clnet::Endpoint& from : b.inbox) b.role.heard(from);
      b.inbox.clear();
      if (b.role.frame(t, true)) {
        sent.push_back(b.self);
        ++sending;
      }
    }
    for (Backup& b : backups) b.inbox.insert(b.inbox.end(), sent.begin(), sent.end());

    if (primaryUp && t >= 1000) {
      // Settled with the primary on (from its first second, and a frame after it is back).
      if (t < kKillMs || t >= kBackMs + 2 * longestFrame) {
        EXPECT_EQ(sending, 0) << "at " << t;
      }
    }
    if (sending > 1) {
      if (bothSince < 0) bothSince = t;
      if (t - bothSince > longestBoth) longestBoth = t - bothSince;
    } else {
      bothSince = -1;
    }
    if (!primaryUp && t >= kKillMs + longestHold + 3 * longestFrame) {
      EXPECT_EQ(sending, 1) << "at " << t;
    }
    if (t == kBackMs - 1) {
      for (size_t i = 0; i < backups.size(); ++i) {
        if (backups[i].role.sending()) sendersAtEnd.push_back(static_cast<int>(i));
      }
    }
  }
  EXPECT_LE(longestBoth, shortestHold) << "two backups sent together for " << longestBoth << " ms";
  ASSERT_EQ(sendersAtEnd.size(), 1u);
  if (c.expectedSender >= 0) {
    EXPECT_EQ(sendersAtEnd.front(), c.expectedSender);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rooms, BackupRoom,
    ::testing::Values(
        RoomCase{"OneBackup", {{11, 250, 3, 16}}, 0},
        // Equal holds and frames in step: both take over in one frame; the lower address stays.
        RoomCase{"TwoInStepTheLowerAddressStays", {{21, 250, 5, 16}, {12, 250, 5, 16}}, 1},
        RoomCase{"TwoOutOfStep", {{21, 250, 1, 16}, {12, 250, 9, 16}}, -1},
        // The shorter hold takes over first; the other hears it and never sends.
        RoomCase{"TheShorterHoldGoesFirst", {{12, 500, 5, 16}, {21, 250, 7, 16}}, 1},
        RoomCase{"ThreeWithHoldsInSteps", {{30, 750, 2, 16}, {31, 250, 11, 16}, {5, 500, 4, 16}}, 1},
        RoomCase{"ThreeInStep", {{30, 250, 2, 16}, {31, 250, 2, 16}, {5, 250, 2, 16}}, 2},
        RoomCase{"SlowAndFastFrames", {{12, 250, 0, 33}, {21, 250, 4, 7}}, -1}),
    [](const ::testing::TestParamInfo<RoomCase>& info) { return std::string(info.param.name); });

}  // namespace
