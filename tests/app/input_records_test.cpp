// Records sent on input (testApp::sendOnInput): a server's frames and pointer motions played
// on a clock the test drives, in the order the runner would call them, and a client beside
// it that takes in every record. Each record is checked against the colour of its moment,
// the counters against the order they left in, and the client's count of lost records.
#include "testApp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "networkPacket.h"
#include "ofRunnerInternal.h"
#include "stdout_capture.h"

namespace {

char kGroup[] = "239.12.34.61";
constexpr uint16_t kPort = 12031;
constexpr int64_t kMs = 1000;
constexpr int64_t kSecond = 1000 * kMs;
constexpr int64_t kFrame = 16 * kMs;  // the cap of 60

int64_t drivenMicros = 0;
int64_t DrivenClock() { return drivenMicros; }

struct Step {
  int64_t at;
  bool frame;  // else a motion to (x, y)
  int x, y;
};

struct InputCase {
  const char* name;
  bool sendOnInput;
  int64_t motionEvery;  // 0: no motion
  int64_t seconds;
  int64_t motionsFrom = 100 * kMs;
};
void PrintTo(const InputCase& c, std::ostream* os) { *os << c.name; }

// Frames every 16 ms from 0 and motions every `motionEvery` from `motionsFrom`, by time; a
// motion at a frame's moment comes first, as GLUT dispatches input before the update.
std::vector<Step> Timeline(const InputCase& c) {
  std::vector<Step> steps;
  for (int64_t at = 0; at < c.seconds * kSecond; at += kFrame) steps.push_back({at, true, 0, 0});
  int i = 0;
  for (int64_t at = c.motionsFrom; c.motionEvery > 0 && at < c.seconds * kSecond; at += c.motionEvery, ++i) {
    steps.push_back({at, false, 17 + i % 480, 3 + (i * 7) % 290});
  }
  std::stable_sort(steps.begin(), steps.end(), [](const Step& a, const Step& b) {
    return a.at < b.at || (a.at == b.at && !a.frame && b.frame);
  });
  return steps;
}

struct Received {
  networkPacket record;
  uint32_t counter;
  const Step* step;  // the step that sent it
  int x, y;          // the pointer then
};

class InputRecordsTest : public ::testing::TestWithParam<InputCase> {
 protected:
  void SetUp() override {
    clrunner::elapsedMicrosSource = DrivenClock;
    drivenMicros = 0;
  }
  void TearDown() override { clrunner::elapsedMicrosSource = clrunner::MonotonicElapsedMicros; }
};

TEST_P(InputRecordsTest, EachMotionSendsItsColourAtOnceWithinTheBoundAndNothingIsLost) {
  const InputCase c = GetParam();
  const std::vector<Step> steps = Timeline(c);
  testApp server;
  server.manager.amServer = true;
  server.manager.ip = kGroup;
  server.manager.portNum = kPort;
  server.sendOnInput = c.sendOnInput;
  networkManager client;
  client.ip = kGroup;
  client.portNum = kPort;
  std::vector<Received> got;
  {
    cltest::QuietStdout quiet;
    client.bind();
    server.manager.connect();
    ASSERT_TRUE(client.connected && server.manager.connected);
    for (const Step& s : steps) {
      drivenMicros = s.at;
      const uint32_t before = server.manager.recordsSent();
      if (s.frame) {
        server.update();
      } else {
        // As the runner does: the fields first, then the callback.
        server.mouseX = s.x;
        server.mouseY = s.y;
        server.mouseMoved(s.x, s.y);
      }
      for (uint32_t n = before; n < server.manager.recordsSent(); ++n) {
        ASSERT_EQ(clnet::WaitReadableMs(client.udpManager.m_sock, 5000), clnet::Readiness::kReady)
            << "record " << n << " did not arrive";
        networkPacket record;
        ASSERT_TRUE(client.receive(&record));
        got.push_back({record, clrecord::Counter(record), &s, server.mouseX, server.mouseY});
      }
    }
  }
  ASSERT_FALSE(got.empty());
  std::vector<int64_t> inputRecords;
  for (size_t i = 0; i < got.size(); ++i) {
    const Received& r = got[i];
    SCOPED_TRACE("record " + std::to_string(i) + " at " + std::to_string(r.step->at) + " us");
    EXPECT_EQ(r.counter, static_cast<uint32_t>(i)) << "counters out of order";
    if (!r.step->frame) inputRecords.push_back(r.step->at);
    // The colour of the pointer's position at that moment, for a motion's record and a
    // frame's alike.
    const networkPacket want = serverColourAt(r.x, r.y, r.step->at);
    EXPECT_EQ(r.record.red, want.red);
    EXPECT_EQ(r.record.green, want.green);
    EXPECT_EQ(r.record.blue, want.blue);
  }
  EXPECT_EQ(client.recordsLost(), 0u);
  EXPECT_EQ(client.recordsTaken(), got.size());

  long frames = 0, motions = 0;
  for (const Step& s : steps) (s.frame ? frames : motions)++;
  if (!c.sendOnInput || c.motionEvery == 0) {
    // One record a frame, as without the option.
    EXPECT_EQ(static_cast<long>(got.size()), frames);
    EXPECT_TRUE(inputRecords.empty());
    return;
  }
  // Never more than one a motion, and never more than 1000 in any second.
  EXPECT_LE(static_cast<long>(inputRecords.size()), motions);
  for (size_t i = 0, j = 0; i < inputRecords.size(); ++i) {
    while (j < inputRecords.size() && inputRecords[j] < inputRecords[i] + kSecond) ++j;
    ASSERT_LE(j - i, 1000u) << "in the second from " << inputRecords[i] << " us";
  }
  if (c.motionEvery >= testApp::kInputRecordGapMicros) {
    // Motions no faster than the bound: every one sent its record.
    EXPECT_EQ(static_cast<long>(inputRecords.size()), motions);
  } else {
    // A flood: the bound, nearly reached.
    EXPECT_GE(static_cast<long>(inputRecords.size()), (c.seconds * kSecond - c.motionsFrom) / kMs * 9 / 10);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InputRecordsTest,
    ::testing::Values(
        // Motions in the middle of frames' waits, slower than the frames.
        InputCase{"SparseMotions", true, 37 * kMs + 300, 2},
        // A mouse at 1000 a second: each motion its record.
        InputCase{"AThousandASecond", true, 1 * kMs, 2},
        // Ten times the bound.
        InputCase{"Flood", true, 100, 2},
        InputCase{"WithoutTheOption", false, 3 * kMs, 2},
        InputCase{"NoMotion", true, 0, 2}),
    [](const ::testing::TestParamInfo<InputCase>& info) { return info.param.name; });

}  // namespace
