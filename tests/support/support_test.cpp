// Checks the test harness itself: the namespace guard, the test network and Xvfb.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "netns_guard.h"
#include "process.h"
#include "testnet.h"
#include "xvfb.h"

namespace {

TEST(NetnsGuard, AcceptsThePrivateNamespaceOfTheTestRun) {
  std::string why;
  EXPECT_TRUE(cltest::InPrivateNetwork(&why)) << why;
}

TEST(NetnsGuard, RefusesANamespaceWithADefaultRoute) {
  // A default route is what the machine's own namespace has and a test namespace lacks.
  cltest::TestNetwork net(1);
  ASSERT_TRUE(net.ok()) << net.error();
  ASSERT_EQ(net.ip(0, {"route", "add", "default", "dev", net.interfaceName()}), 0);
  std::string why;
  bool accepted = true;
  std::thread probe([&] {
    ASSERT_TRUE(net.joinHost(0));
    accepted = cltest::InPrivateNetwork(&why);
  });
  probe.join();
  EXPECT_FALSE(accepted);
  EXPECT_NE(why.find("default route"), std::string::npos) << why;
}

TEST(NetnsGuard, StopsASocketTestBinaryBeforeItsFirstTest) {
  // This very binary, started in a namespace that looks like the machine's own.
  cltest::TestNetwork net(1);
  ASSERT_TRUE(net.ok()) << net.error();
  ASSERT_EQ(net.ip(0, {"route", "add", "default", "dev", net.interfaceName()}), 0);
  char self[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  std::vector<std::string> argv = net.enter(0);
  argv.insert(argv.end(), {self, "--gtest_filter=NetnsGuard.AcceptsThePrivateNamespaceOfTheTestRun"});
  cltest::SpawnOptions quiet;
  quiet.stdoutPath = "/dev/null";
  quiet.stderrPath = "/dev/null";
  EXPECT_EQ(cltest::Run(argv, quiet), 3);
}

TEST(TestNetwork, GivesEveryHostItsAddressOnTheBridge) {
  cltest::TestNetwork net(3);
  ASSERT_TRUE(net.ok()) << net.error();
  for (int h = 0; h < net.hosts(); ++h) {
    EXPECT_EQ(net.ip(h, {"-4", "addr", "show", "dev", net.interfaceName(), "to", net.address(h)}), 0);
    EXPECT_NE(net.address(h), net.address((h + 1) % net.hosts()));
  }
  std::thread inside([&] {
    ASSERT_TRUE(net.joinHost(1));
    std::string why;
    EXPECT_TRUE(cltest::InPrivateNetwork(&why)) << why;
  });
  inside.join();
}

TEST(Xvfb, StartsOnAFreeDisplayAndStopsByPid) {
  cltest::XvfbServer x(320, 200);
  ASSERT_TRUE(x.ok());
  EXPECT_EQ(x.display()[0], ':');
  EXPECT_EQ(kill(x.pid(), 0), 0);
}

}  // namespace
