// The program under a service manager that watches it: this test plays systemd's side of
// NOTIFY_SOCKET (a datagram socket it reads) and hears what the real program says: ready
// once a frame is shown, its link's state, and keep-alives from the frame loop, which stop
// while the process is stopped and come back when it goes on.
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "instance.h"
#include "instance_folder.h"
#include "process.h"
#include "waiting.h"

namespace {

constexpr int kWaitMs = 30000;

// The manager's end of NOTIFY_SOCKET: one datagram per notification.
class NotifySocket {
 public:
  NotifySocket() : path_(dir_.path() + "/notify") {
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path_.copy(address.sun_path, sizeof address.sun_path - 1);
    const int on = 1;
    ok_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
          setsockopt(fd_, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) == 0;
  }
  // Hears only this process, as a unit with NotifyAccess=main does (the X server tells
  // its own readiness to the same socket).
  void only(pid_t pid) { only_ = pid; }
  ~NotifySocket() {
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return ok_; }
  const std::string& path() const { return path_; }

  // The next notification within timeoutMs, or "" when none came.
  std::string next(int timeoutMs) {
    pollfd one{fd_, POLLIN, 0};
    while (poll(&one, 1, timeoutMs) > 0) {
      char buffer[4096];
      alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
      iovec data{buffer, sizeof buffer};
      msghdr message{};
      message.msg_iov = &data;
      message.msg_iovlen = 1;
      message.msg_control = control;
      message.msg_controllen = sizeof control;
      const ssize_t n = recvmsg(fd_, &message, 0);
      if (n <= 0) return "";
      const cmsghdr* header = CMSG_FIRSTHDR(&message);
      pid_t from = -1;
      if (header != nullptr && header->cmsg_type == SCM_CREDENTIALS) {
        ucred credentials;
        std::memcpy(&credentials, CMSG_DATA(header), sizeof credentials);
        from = credentials.pid;
      }
      if (only_ <= 0 || from == only_) return std::string(buffer, static_cast<size_t>(n));
    }
    return "";
  }
  // Notifications until `done` accepts one (true) or timeoutMs pass (false).
  template <typename Done>
  bool until(int timeoutMs, Done done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
      const std::string message = next(100);
      if (!message.empty()) heard_.push_back(message);
      if (!message.empty() && done(message)) return true;
    }
    return false;
  }
  // Reads what waits without waiting; the count of keep-alives among it.
  int drainKeepAlives() {
    int keepAlives = 0;
    for (std::string m = next(0); !m.empty(); m = next(0)) keepAlives += m == "WATCHDOG=1";
    return keepAlives;
  }
  std::string heard() const {
    std::string all;
    for (const std::string& m : heard_) all += "[" + m + "] ";
    return all;
  }

 private:
  cltest::TempDir dir_;
  std::string path_;
  int fd_ = -1;
  bool ok_ = false;
  pid_t only_ = -1;
  std::vector<std::string> heard_;
};

// The environment a Type=notify unit with WatchdogSec=0.4 gives its main process, for the
// instances started while it lives.
// watchdogPid: WATCHDOG_PID when not empty, which systemd sets to the unit's main process.
class UnderSystemd {
 public:
  UnderSystemd(const std::string& socketPath, const std::string& watchdogPid) {
    setenv("NOTIFY_SOCKET", socketPath.c_str(), 1);
    setenv("WATCHDOG_USEC", "400000", 1);
    if (!watchdogPid.empty()) setenv("WATCHDOG_PID", watchdogPid.c_str(), 1);
  }
  ~UnderSystemd() {
    unsetenv("NOTIFY_SOCKET");
    unsetenv("WATCHDOG_USEC");
    unsetenv("WATCHDOG_PID");
  }
};

bool IsStopped(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t close = all.rfind(')');
  return close != std::string::npos && close + 2 < all.size() && all[close + 2] == 'T';
}

struct WatchCase {
  const char* name;
  bool server;
  std::string interfaceAddress;  // of the network file; a card this host lacks: no network
  const char* status;            // what STATUS= says of the link
  // The unit's main process: "" none named, "parent" this test, which starts the program
  // as xinit starts its client, "other" a process that is neither.
  std::string mainProcess = "";
};
void PrintTo(const WatchCase& c, std::ostream* os) { *os << c.name; }

class Watchdog : public ::testing::TestWithParam<WatchCase> {};

TEST_P(Watchdog, ReadyWithItsStateThenKeepAlivesThatStopWithTheLoop) {
  const WatchCase& c = GetParam();
  NotifySocket manager;
  ASSERT_TRUE(manager.ok());
  const std::string pid = c.mainProcess == "parent" ? std::to_string(getpid())
                          : c.mainProcess == "other" ? "1"
                                                     : "";
  UnderSystemd environment(manager.path(), pid);
  cltest::Instance instance({"--kiosk"},
                            {{cltest::kRolePath, cltest::RoleFile(c.server)},
                             {cltest::kNetworkPath, cltest::NetworkFile("239.255.76.67", 20290, c.interfaceAddress)}});
  ASSERT_TRUE(instance.ok()) << instance.error();
  manager.only(instance.pid());

  std::string ready;
  ASSERT_TRUE(manager.until(kWaitMs, [&](const std::string& m) {
    ready = m;
    return m.rfind("READY=1", 0) == 0;
  })) << manager.heard();
  EXPECT_NE(ready.find(std::string("\nSTATUS=") + c.status), std::string::npos) << ready;
  if (c.mainProcess == "other") {
    // The watchdog is another process's: ready, and no keep-alive of its own.
    // The first would come with the first update, before READY=1.
    EXPECT_FALSE(manager.until(2000, [](const std::string& m) { return m == "WATCHDOG=1"; })) << manager.heard();
    EXPECT_EQ(manager.heard().find("[WATCHDOG=1]"), std::string::npos) << manager.heard();
    return;
  }
  int keepAlives = 0;
  ASSERT_TRUE(manager.until(kWaitMs, [&](const std::string& m) { return (keepAlives += m == "WATCHDOG=1") >= 3; }))
      << manager.heard();

  // Stopped, the loop sends nothing; what it sent before is read first.
  ASSERT_EQ(kill(instance.pid(), SIGSTOP), 0);
  ASSERT_TRUE(cltest::PollUntil(kWaitMs, [&] { return IsStopped(instance.pid()); }));
  manager.drainKeepAlives();
  // Three times the time between keep-alives.
  EXPECT_TRUE(manager.until(1200, [](const std::string& m) { return m == "WATCHDOG=1"; }) == false)
      << "a keep-alive from a stopped process: " << manager.heard();
  ASSERT_EQ(kill(instance.pid(), SIGCONT), 0);
  EXPECT_TRUE(manager.until(kWaitMs, [](const std::string& m) { return m == "WATCHDOG=1"; }))
      << "no keep-alive after SIGCONT: " << manager.heard();
}

INSTANTIATE_TEST_SUITE_P(
    Units, Watchdog,
    ::testing::Values(WatchCase{"Server", true, "", "server sending, group 239.255.76.67:20290"},
                      WatchCase{"Client", false, "", "client never-received, group 239.255.76.67:20290"},
                      // Ready all the same, so that the unit's start never times out waiting.
                      WatchCase{"ClientWithoutItsNetwork", false, "10.9.9.9", "client cannot-join, group 239.255.76.67:20290: "},
                      WatchCase{"ClientOfXinit", false, "", "client never-received", "parent"},
                      WatchCase{"WatchdogOfAnotherProcess", false, "", "client never-received", "other"}),
    [](const testing::TestParamInfo<WatchCase>& info) { return std::string(info.param.name); });

// Without NOTIFY_SOCKET nothing is sent anywhere; the program runs as ever (every other
// test of the program runs it so).

}  // namespace
