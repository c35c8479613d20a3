// A backup server's takeover and hand-back as a client's host sees them: a backup (test
// host 0, started first, so it sends until the server comes) and a server (host 1), both
// at --fps 60, and a member of the group on host 2 that writes down the sender and arrival
// of every record. Each round starts the server, waits until the backup has stood by, and
// kills the server with SIGKILL; 20 rounds (--kills=K for another count).
//   gap:        from the server's last record to the backup's first, at the listener;
//   hand-back:  the frames (at 60 Hz) in which a client gets records of both, counted
//               for the worst phase of the client's frames: one for each of the backup's
//               records after the server's first record back, and one more when the
//               backup's last record before it came less than a frame before it.
// Run through scripts/netns-run.sh.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "group_listener.h"
#include "instance.h"
#include "interval.h"
#include "netns_guard.h"
#include "programs.h"
#include "results.h"
#include "waiting.h"

namespace {

constexpr const char* kGroup = "239.255.76.91";
constexpr int kPort = 20311;
constexpr int kWaitMs = 20000;
constexpr double kFrameMs = 1000.0 / 60;
constexpr double kHoldMs = 250;
// The backup counts as standing by once none of its records has come for this long.
constexpr auto kQuiet = std::chrono::milliseconds(300);

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Index of the last record from `address` in `heard`, or -1.
long LastFrom(const std::vector<cltest::HeardRecord>& heard, const std::string& address) {
  for (long i = static_cast<long>(heard.size()) - 1; i >= 0; --i) {
    if (cltest::GroupListener::AddressOf(heard[static_cast<size_t>(i)].from) == address) return i;
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  cltest::RequirePrivateNetwork();
  cltest::TakeProgramArguments(&argc, argv);
  if (!cltest::HavePrograms(argv[0], {"colourlink"})) return 2;
  int kills = 20;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--kills=", 8) != 0 || std::atoi(argv[i] + 8) <= 0) {
      std::fprintf(stderr, "usage: bench_backup [--kills=K]\n");
      return 2;
    }
    kills = std::atoi(argv[i] + 8);
  }
  cltest::TestNetwork net(3);
  if (!net.ok()) {
    std::fprintf(stderr, "test network: %s\n", net.error().c_str());
    return 1;
  }
  const clbench::CpuTimes cpuAtStart = clbench::ReadCpuTimes();
  cltest::GroupListener listener(net, 2, kGroup, kPort);
  const std::vector<std::string> fps = {"--fps", "60"};
  std::vector<std::string> backupArgs = fps;
  backupArgs.push_back("--backup");
  cltest::Instance backup(net, 0, cltest::RoleFile(true), cltest::NetworkFile(kGroup, kPort), {}, 30000, backupArgs);
  if (!listener.ok() || !backup.ok()) {
    std::fprintf(stderr, "the backup did not come up: %s\n", backup.error().c_str());
    return 1;
  }
  const std::string backupAt = net.address(0), serverAt = net.address(1);
  std::vector<double> gapsMs, handBack;
  int failed = 0;
  for (int k = 0; k < kills; ++k) {
    const size_t before = listener.count();
    auto server = std::make_unique<cltest::Instance>(net, 1, cltest::RoleFile(true), cltest::NetworkFile(kGroup, kPort),
                                                     std::vector<std::string>{}, 30000, fps);
    const long first = server->ok() ? listener.waitForSender(serverAt, before, kWaitMs) : -1;
    // Stood by: the backup's last record is kQuiet old while the server's keep coming.
    const bool stoodBy = first >= 0 && cltest::PollUntil(kWaitMs, [&] {
      const std::vector<cltest::HeardRecord> heard = listener.heard(before);
      const long b = LastFrom(heard, backupAt);
      return b < 0 || Clock::now() - heard[static_cast<size_t>(b)].at >= kQuiet;
    });
    if (!stoodBy) {
      ++failed;
      continue;
    }
    double both = 0;
    const std::vector<cltest::HeardRecord> all = listener.heard(0);
    const cltest::HeardRecord& serverBack = all[static_cast<size_t>(first)];
    for (size_t i = static_cast<size_t>(first) + 1; i < all.size(); ++i) {
      if (cltest::GroupListener::AddressOf(all[i].from) == backupAt) ++both;
    }
    const long lastBefore = LastFrom(std::vector<cltest::HeardRecord>(all.begin(), all.begin() + first), backupAt);
    if (lastBefore >= 0 && Ms(serverBack.at - all[static_cast<size_t>(lastBefore)].at) < kFrameMs) ++both;
    handBack.push_back(both);

    kill(server->pid(), SIGKILL);
    const size_t killed = listener.count();
    const long taken = listener.waitForSender(backupAt, killed, kWaitMs);
    server.reset();  // its Xvfb ends with it
    if (taken < 0) {
      ++failed;
      continue;
    }
    const std::vector<cltest::HeardRecord> heard = listener.heard(0);
    const std::vector<cltest::HeardRecord> upTo(heard.begin(), heard.begin() + taken);
    const long last = LastFrom(upTo, serverAt);
    if (last < 0) {
      ++failed;
      continue;
    }
    gapsMs.push_back(Ms(heard[static_cast<size_t>(taken)].at - heard[static_cast<size_t>(last)].at));
  }
  backup.pressEscapeAndWait(5000);

  std::printf("%s, %d kills of the server, %d rounds that did not finish\n", clbench::RunStamp().c_str(), kills,
              failed);
  std::printf("%s\n", clbench::StolenLine(cpuAtStart).c_str());
  std::vector<double> sorted = gapsMs;
  std::sort(sorted.begin(), sorted.end());
  std::printf("gaps, ms:");
  for (double g : sorted) std::printf(" %.1f", g);
  std::printf("\nframes with records of both at each hand-back:");
  for (double h : handBack) std::printf(" %.0f", h);
  std::printf("\n\n");
  const double mostBoth = handBack.empty() ? 0 : *std::max_element(handBack.begin(), handBack.end());
  std::vector<clbench::Goal> goals;
  goals.push_back({"server killed: gap at a client from its last record to the backup's first, median",
                   clbench::MedianInterval(gapsMs), clbench::Target::kMaxCost, kHoldMs + kFrameMs, clbench::Unit::kMs,
                   "250 ms and one frame at 60 Hz"});
  goals.push_back({"server killed: the same gap, p99", clbench::QuantileInterval(gapsMs, 0.99), clbench::Target::kNone,
                   0, clbench::Unit::kMs});
  goals.push_back({"server back: frames in which a client gets records of both, most in one hand-back",
                   clbench::Interval{mostBoth, mostBoth, mostBoth, static_cast<int>(handBack.size())},
                   clbench::Target::kMaxCost, 1, clbench::Unit::kCount});
  const bool missed = clbench::PrintGoals(goals);
  return missed || failed > 0 ? 1 : 0;
}
