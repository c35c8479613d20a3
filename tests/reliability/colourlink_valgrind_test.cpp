// A server and a client under valgrind's memcheck, the client following the server, both
// ended by Escape: no invalid read or write and no definite leak of ours (valgrind's exit
// status 99 says it found one; tests/sanitizers/valgrind.supp lists what the GL and X
// libraries do by themselves).
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "instance.h"

namespace {

using cltest::Instance;
using cltest::Rgb;

constexpr const char* kGroup = "239.255.76.71";
constexpr int kPort = 20294;
constexpr int kSlowMs = 240000;  // llvmpipe under memcheck paints a frame in about a second

std::vector<std::string> Memcheck(const std::string& logPath) {
  return {VALGRIND_BINARY,
          "--tool=memcheck",
          "--error-exitcode=99",
          "--leak-check=full",
          "--errors-for-leak-kinds=definite",
          "--show-leak-kinds=definite",
          "--fair-sched=yes",
          "--num-callers=30",
          "--suppressions=" VALGRIND_SUPPRESSIONS,
          "--gen-suppressions=all",
          "--log-file=" + logPath};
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
