// Pointer to pixel across the network: the pointer moves over the server's window and the
// client's window, on another host, shows the new colour. Both instances run on test hosts
// (network namespaces on a bridge), each on its own Xvfb; the pointer goes in with XTest
// and the client's pixel is read back until its red and green match. 100 moves, median and
// 99th percentile, for colourlink and for the bare pair (bare_pair). Run through
// scripts/netns-run.sh.
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "netns_guard.h"
#include "testnet.h"
#include "window_programs.h"

namespace {

constexpr int kMoves = 100;
const char kGroup[] = "239.255.76.67";
constexpr int kPort = 20290;

struct Result {
  std::vector<double> ms;
  int lost = 0;
};

// Moves the pointer over the server's window and waits for the client's centre pixel.
// Blue follows the server's clock, so only red and green are compared.
Result Measure(clbench::WindowProgram& server, clbench::WindowProgram& client) {
  Result result;
  for (int i = 0; i < kMoves; ++i) {
    const int x = 10 + (i * 37) % 230;
    const int y = 10 + (i * 53) % 230 + (i % 2);
    const clbench::Clock::time_point start = clbench::Clock::now();
    server.x().movePointer(server.window(), x, y);
    bool seen = false;
    while (clbench::MillisSince(start) < 3000) {
      cltest::Rgb c;
      if (client.x().pixel(client.window(), 250, 150, &c) && c.r == x % 255 && c.g == y % 255) {
        seen = true;
        break;
      }
    }
    if (seen) {
      result.ms.push_back(clbench::MillisSince(start));
    } else {
      ++result.lost;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return result;
}

bool Run(const cltest::TestNetwork& net, bool bare, Result* out) {
  const std::string network = clbench::NetworkFile(kGroup, kPort);
  clbench::WindowProgram server({{"data/configuration/networkId.xml", clbench::RoleFile(true)},
                                 {"data/configuration/networkSettings.xml", network}});
  clbench::WindowProgram client({{"data/configuration/networkId.xml", clbench::RoleFile(false)},
                                 {"data/configuration/networkSettings.xml", network}});
  if (!server.ready() || !client.ready()) return false;
  const std::vector<std::string> serverArgs =
      bare ? std::vector<std::string>{BARE_PAIR_BINARY, "server", kGroup, std::to_string(kPort)}
           : std::vector<std::string>{COLOURLINK_BINARY};
  const std::vector<std::string> clientArgs =
      bare ? std::vector<std::string>{BARE_PAIR_BINARY, "client", kGroup, std::to_string(kPort)}
           : std::vector<std::string>{COLOURLINK_BINARY};
  if (!client.start(clientArgs, net.enter(1)) || !client.waitForCentre({200, 200, 200}, 20000) ||
      !server.start(serverArgs, net.enter(0))) {
    std::fprintf(stderr, "the client did not start; console:\n%s\n", client.console().c_str());
    return false;
  }
  if (!server.waitForWindow(20000)) {
    std::fprintf(stderr, "the server's window did not appear; console:\n%s\n",
                 server.console().c_str());
    return false;
  }
  // Let the first frames pass: pointer input counts only after the first display step.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  *out = Measure(server, client);
  return true;
}

}  // namespace

int main() {
  cltest::RequirePrivateNetwork();
  cltest::TestNetwork net(2);
  if (!net.ok()) {
    std::fprintf(stderr, "test network: %s\n", net.error().c_str());
    return 1;
  }
  Result program, bare;
  if (!Run(net, false, &program) || !Run(net, true, &bare)) return 1;
  std::printf("%-30s %10s %10s %6s\n", "pointer to client pixel", "median", "p99", "lost");
  for (const auto& [name, r] : {std::pair<const char*, const Result&>{"colourlink", program},
                                {"bare pair", bare}}) {
    std::printf("%-30s %7.2f ms %7.2f ms %3d/%d\n", name, clbench::Quantile(r.ms, 0.5),
                clbench::Quantile(r.ms, 0.99), r.lost, kMoves);
  }
  const double ratio = clbench::Quantile(program.ms, 0.5) / clbench::Quantile(bare.ms, 0.5);
  std::printf("median cost ratio %.3f (orientation)\n", ratio);
  return program.lost == 0 && bare.lost == 0 ? 0 : 1;
}
