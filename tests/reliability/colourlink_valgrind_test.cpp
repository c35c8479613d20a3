// A server and a client under valgrind's memcheck, the client following the server, both
// ended by Escape: no invalid read or write and no definite leak of ours (valgrind's exit
// status 99 says it found one; tests/sanitizers/valgrind.supp lists what the GL and X
// libraries do by themselves).
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "instance.h"

namespace {

using cltest::Instance;
using cltest::Rgb;

constexpr const char* kGroup = "239.255.76.71";
constexpr int kPort = 20294;
constexpr int kSlowMs = 240000;  // llvmpipe under memcheck paints a frame in about a second

// valgrind with the flags of tests/sanitizers/memcheck.flags, the file the README's command
// uses too, so that the two cannot drift apart.
std::vector<std::string> Memcheck(const std::string& logPath) {
  std::vector<std::string> argv = {VALGRIND_BINARY};
  std::istringstream lines(cltest::ReadFile(COLOURLINK_SOURCE_DIR "/tests/sanitizers/memcheck.flags"));
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    const std::string::size_type eq = line.find('=');
    const bool relativePath = eq != std::string::npos && line.compare(eq + 1, 6, "tests/") == 0;
    argv.push_back(relativePath ? line.substr(0, eq + 1) + COLOURLINK_SOURCE_DIR "/" + line.substr(eq + 1) : line);
  }
  argv.push_back("--log-file=" + logPath);
  return argv;
}

TEST(Valgrind, ServerAndClientRunCleanUnderMemcheck) {
  cltest::TestNetwork net(2);
  ASSERT_TRUE(net.ok()) << net.error();
  cltest::TempDir logs;
  const std::string serverLog = logs.path() + "/server.log", clientLog = logs.path() + "/client.log";
  Instance server(net, 0, cltest::RoleFile(true), cltest::NetworkFile(kGroup, kPort), Memcheck(serverLog), kSlowMs);
  ASSERT_TRUE(server.ok()) << server.error();
  Instance client(net, 1, cltest::RoleFile(false), cltest::NetworkFile(kGroup, kPort), Memcheck(clientLog), kSlowMs);
  ASSERT_TRUE(client.ok()) << client.error();

  ASSERT_TRUE(server.x().movePointer(server.window(), 90, 60));
  Rgb shown;
  EXPECT_TRUE(client.waitFor([](const Rgb& c) { return c.r == 90 && c.g == 60; }, kSlowMs, &shown))
      << cltest::ToString(shown) << "\n" << client.console();

  for (auto [instance, log] : {std::pair{&client, clientLog}, std::pair{&server, serverLog}}) {
    const int status = instance->pressEscapeAndWait(kSlowMs);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "status " << status << " (99: memcheck found errors)\n" << cltest::ReadFile(log);
  }
}

}  // namespace
