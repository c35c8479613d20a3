// The program started with standard streams closed (`colourlink >&-`): the next
// descriptor it opens must not take their place, or its console lines would go into the X
// connection. A server and a client started so must still link up and end on Escape.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "instances_test.h"

namespace {

using cltest::Instance;
using cltest::Rgb;

constexpr const char* kGroup = "239.255.76.73";
constexpr int kPort = 20296;
constexpr int kWaitMs = 20000;

struct ClosedCase {
  const char* name;
  const char* redirections;  // for the shell that starts the program
};

void PrintTo(const ClosedCase& c, std::ostream* os) { *os << c.name; }

std::string PrintClosedCase(const ::testing::TestParamInfo<ClosedCase>& info) { return info.param.name; }

class ClosedStreams : public cltest::InstancesTest<2>, public ::testing::WithParamInterface<ClosedCase> {
 protected:
  ClosedStreams() : InstancesTest(kGroup, kPort) {}
  std::unique_ptr<Instance> startClosed(int host, bool server) {
    const std::vector<std::string> shell = {"/bin/sh", "-c", std::string("exec \"$0\" ") + GetParam().redirections};
    auto instance = std::make_unique<Instance>(net, host, cltest::RoleFile(server), cltest::NetworkFile(kGroup, kPort),
                                               shell);
    EXPECT_TRUE(instance->ok()) << instance->error();
    return instance;
  }
};

TEST_P(ClosedStreams, ServerAndClientStillLinkUpAndEndOnEscape) {
  auto server = startClosed(0, true);
  auto client = startClosed(1, false);
  ASSERT_TRUE(server->ok() && client->ok());
  ASSERT_TRUE(server->x().movePointer(server->window(), 70, 40));
  Rgb shown;
  EXPECT_TRUE(client->waitFor([](const Rgb& c) { return c.r == 70 && c.g == 40; }, kWaitMs, &shown))
      << cltest::ToString(shown);
  for (Instance* instance : {client.get(), server.get()}) {
    const int status = instance->pressEscapeAndWait(kWaitMs);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << " (-1: still running)";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ClosedStreams,
                         ::testing::Values(ClosedCase{"Output", ">&-"}, ClosedCase{"All", "<&- >&- 2>&-"},
                                           ClosedCase{"InputAndError", "<&- 2>&-"}),
                         PrintClosedCase);

}  // namespace
