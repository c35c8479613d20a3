// The age of the colour behind a congested link: a server and a client on test hosts of
// their own, the server's link paced to 1 kbit/s (Linux's tc, tbf, with a queue of 1 MB, so
// that only the server's own send queue bounds what waits), about two records a second. The
// pointer moves over the server's window through XTest; the time until the client's window
// shows the new colour is its age. 12 moves (--moves=M for another count), each waiting at
// most 20 s. Run through scripts/netns-run.sh.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "instance.h"
#include "interval.h"
#include "netns_guard.h"
#include "process.h"
#include "programs.h"
#include "results.h"

namespace {

constexpr const char* kGroup = "239.255.76.90";
constexpr int kPort = 20310;
constexpr int kWaitMs = 20000;

}  // namespace

int main(int argc, char** argv) {
  cltest::RequirePrivateNetwork();
  cltest::TakeProgramArguments(&argc, argv);
  if (!cltest::HavePrograms(argv[0], {"colourlink"})) return 2;
  int moves = 12;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--moves=", 8) != 0 || std::atoi(argv[i] + 8) <= 0) {
      std::fprintf(stderr, "usage: bench_congestion [--moves=M]\n");
      return 2;
    }
    moves = std::atoi(argv[i] + 8);
  }
  cltest::TestNetwork net(2);
  if (!net.ok()) {
    std::fprintf(stderr, "test network: %s\n", net.error().c_str());
    return 1;
  }
  std::vector<std::string> tc = net.enter(0);
  for (const char* a : {"tc", "qdisc", "add", "dev", "cl0", "root", "tbf", "rate", "1kbit", "burst", "1600", "limit",
                        "1000000"})
    tc.push_back(a);
  if (cltest::Run(tc) != 0) {
    std::fprintf(stderr, "tc could not pace the server's link\n");
    return 1;
  }
  cltest::Instance server(net, 0, cltest::RoleFile(true), cltest::NetworkFile(kGroup, kPort));
  cltest::Instance client(net, 1, cltest::RoleFile(false), cltest::NetworkFile(kGroup, kPort));
  if (!server.ok() || !client.ok()) {
    std::fprintf(stderr, "the link did not come up: %s %s\n", server.error().c_str(), client.error().c_str());
    return 1;
  }
  std::vector<double> ageMs;
  int unseen = 0;
  for (int m = 0; m < moves; ++m) {
    const int x = 10 + (m * 37) % 230, y = 10 + (m * 53) % 200 + (m % 2);
    const auto begin = std::chrono::steady_clock::now();
    server.x().movePointer(server.window(), x, y);
    if (!client.waitFor([&](const cltest::Rgb& c) { return c.r == x && c.g == y; }, kWaitMs)) {
      ++unseen;
      continue;
    }
    ageMs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
  }
  server.pressEscapeAndWait(5000);
  client.pressEscapeAndWait(5000);
  std::printf("%s, %d moves on a 1 kbit/s link, %d not shown within %d s\n\n", clbench::RunStamp().c_str(), moves,
              unseen, kWaitMs / 1000);
  std::vector<clbench::Goal> goals;
  goals.push_back({"age of the colour at the client behind a 1 kbit/s link, median",
                   clbench::MedianInterval(ageMs), clbench::Target::kMaxCost, 1000, clbench::Unit::kMs, "1 s"});
  const bool missed = clbench::PrintGoals(goals);
  return missed || unseen > 0 ? 1 : 0;
}
