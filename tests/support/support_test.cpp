// Checks the test harness itself: the namespace guard, the test network, Xvfb and what the
// X client reads back.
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
#include "xwindow.h"

// Last: Xlib's macros (None, Bool) would break the headers above.
#include <X11/Xlib.h>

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

// Native only: it starts a test binary outside a namespace, and an ARM binary starts only under qemu.
TEST(NetnsGuard, StopsASocketTestBinaryBeforeItsFirstTestNativeOnly) {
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

TEST(XClient, ScreenshotHoldsTheOnScreenPartOfTheWindow) {
  cltest::XvfbServer x;
  ASSERT_TRUE(x.ok());
  cltest::XClient xc(x.display());
  ASSERT_TRUE(xc.ok());
  // Where a program's window sits without a window manager: at -1, -1, partly off screen.
  Display* d = xc.display();
  const Window w =
      XCreateSimpleWindow(d, DefaultRootWindow(d), -1, -1, 500, 300, 0, 0, WhitePixel(d, DefaultScreen(d)));
  XMapWindow(d, w);
  XSync(d, False);
  ASSERT_TRUE(xc.waitForColour(w, {255, 255, 255}, 0, 20000));

  cltest::TempDir dir;
  const std::string shot = dir.path() + "/window.ppm";
  ASSERT_TRUE(xc.saveScreenshot(w, shot));
  const std::string ppm = cltest::ReadFile(shot);
  const std::string header = "P6\n499 299\n255\n";
  ASSERT_EQ(ppm.size(), header.size() + 499 * 299 * 3);
  EXPECT_EQ(ppm.substr(0, header.size()), header);
  EXPECT_EQ(ppm.substr(header.size(), 3), "\xff\xff\xff");
}

}  // namespace
