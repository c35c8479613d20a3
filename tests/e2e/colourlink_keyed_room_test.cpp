// The monitor with the room's key, with real instances on hosts of one network: the keyed
// screens show; forged reports without the key, from another host and from the server's own
// address for another group, neither add a screen nor raise a flag, and are counted as
// unauthenticated. And a key the monitor cannot use stops it at once.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <memory>
#include <string>
#include <vector>

#include "instances_test.h"
#include "linkKey.h"
#include "process.h"
#include "programs.h"
#include "statusReport.h"
#include "text.h"
#include "udp_peer.h"
#include "waiting.h"

namespace {

using cltest::Instance;

constexpr const char* kGroup = "239.255.76.67";
constexpr int kPort = 20290;
constexpr int kWaitMs = 60000;
constexpr int kMonitorHost = 3;

class KeyedMonitor : public cltest::InstancesTest<4> {
 protected:
  KeyedMonitor() : InstancesTest(kGroup, kPort) {}

  void SetUp() override {
    InstancesTest::SetUp();
    key_ = dir.path() + "/room.key";
    std::string why;
    ASSERT_TRUE(clkey::MakeKeyFile(key_, &why)) << why;
  }

  void TearDown() override {
    if (monitor_.pid > 0) cltest::Stop(monitor_.pid);
  }

  std::unique_ptr<Instance> startOn(int host, bool server, const std::string& name) {
    auto instance = std::make_unique<Instance>(net, host, cltest::RoleFile(server), cltest::NetworkFile(kGroup, kPort),
                                               std::vector<std::string>{}, 30000,
                                               std::vector<std::string>{"--status", "--name", name, "--key", key_});
    EXPECT_TRUE(instance->ok()) << instance->error();
    return instance;
  }

  // The monitor on its host with `args` after the room's group and port.
  cltest::Child spawnMonitor(const std::vector<std::string>& args, const std::string& name) {
    std::vector<std::string> argv = net.enter(kMonitorHost);
    argv.insert(argv.end(), {cltest::ProgramPath("colourlink-monitor"), "--group", kGroup, "--port", std::to_string(kPort)});
    argv.insert(argv.end(), args.begin(), args.end());
    cltest::SpawnOptions options;
    options.stdoutPath = dir.path() + "/" + name + ".out";
    options.stderrPath = dir.path() + "/" + name + ".err";
    return cltest::Spawn(argv, options);
  }

  // The last whole table the monitor printed: the lines after the last "-- " line but one.
  std::vector<std::string> lastTable() const {
    const std::vector<std::string> lines = cltest::Lines(cltest::ReadFile(dir.path() + "/monitor.out"));
    std::vector<size_t> starts;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].rfind("-- ", 0) == 0) starts.push_back(i);
    }
    if (starts.size() < 2) return {};
    return std::vector<std::string>(lines.begin() + static_cast<long>(starts[starts.size() - 2]),
                                    lines.begin() + static_cast<long>(starts.back()));
  }
  // A line that holds each of `parts`, in that order.
  static bool hasLine(const std::vector<std::string>& table, const std::vector<std::string>& parts) {
    for (const std::string& line : table) {
      size_t at = 0;
      bool all = true;
      for (const std::string& part : parts) {
        at = line.find(part, at);
        if (at == std::string::npos) {
          all = false;
          break;
        }
        at += 1;
      }
      if (all) return true;
    }
    return false;
  }
  static bool hasLine(const std::vector<std::string>& table, const std::string& part) {
    return hasLine(table, std::vector<std::string>{part});
  }
  // The row of a screen: its name, role and state in their columns.
  static bool hasRow(const std::vector<std::string>& table, const std::string& name, const std::string& role,
                     const std::string& state) {
    return hasLine(table, std::vector<std::string>{"  " + name + "  ", "  " + role + "  ", "  " + state + "  "});
  }
  static std::string text(const std::vector<std::string>& table) {
    std::string all;
    for (const std::string& line : table) all += line + "\n";
    return all;
  }

  cltest::TempDir dir;
  std::string key_;
  cltest::Child monitor_;
};

TEST_F(KeyedMonitor, ShowsTheKeyedScreensAndCountsForgedReportsAsUnauthenticated) {
  monitor_ = spawnMonitor({"--key", key_}, "monitor");
  ASSERT_GT(monitor_.pid, 0);
  auto server = startOn(0, true, "server");
  auto screen = startOn(1, false, "screen-1");
  std::vector<std::string> table;
  ASSERT_TRUE(cltest::PollUntil(kWaitMs * 2, [&] {
    table = lastTable();
    return hasRow(table, "server", "server", "sending") && hasRow(table, "screen-1", "client", "following") &&
           !hasLine(table, "flag:");
  }, std::chrono::milliseconds(200))) << text(table) << cltest::ReadFile(dir.path() + "/monitor.err");
  EXPECT_FALSE(hasLine(table, "unauthenticated datagram")) << text(table);
  EXPECT_TRUE(hasLine(table, "other size 0")) << text(table);  // the keyed records count as records

  // Forgeries: a server from a host that sends no records, and one from the server's own
  // address for another group; plain, and keyed with another key.
  const cltest::UdpPeer forger(net, 2, cltest::SenderOn(net.address(2)));
  const cltest::UdpPeer beside(net, 0, cltest::SenderOn(net.address(0)));
  ASSERT_TRUE(forger.ok() && beside.ok());
  clstatus::Report forged;
  forged.name = "server-f";
  forged.server = true;
  forged.group = kGroup;
  forged.port = kPort;
  forged.state = clstatus::State::sending;
  forged.instanceId = "f0f0f0f0f0f0f0f0";
  forged.startedAt = 1798765432;
  clstatus::Report elsewhere = forged;
  elsewhere.name = "server-b";
  elsewhere.group = "239.255.76.70";
  elsewhere.instanceId = "e0e0e0e0e0e0e0e0";
  unsigned char other[clkey::kKeyBytes] = {7};
  const clkey::Key otherKey(other);
  const std::vector<std::pair<const cltest::UdpPeer*, std::string>> sends = {
      {&forger, clstatus::EncodeReport(forged)},
      {&forger, clstatus::EncodeKeyedReport(forged, otherKey)},
      {&beside, clstatus::EncodeReport(elsewhere)},
      {&beside, clstatus::EncodeKeyedReport(elsewhere, otherKey)}};
  constexpr int kRounds = 5;
  for (int round = 0; round < kRounds; ++round) {
    for (const auto& send : sends) {
      ASSERT_TRUE(send.first->send(clstatus::kDefaultStatusGroup, clstatus::kDefaultStatusPort,
                                   reinterpret_cast<const unsigned char*>(send.second.data()), send.second.size()));
    }
  }
  const std::string counted = std::to_string(kRounds * sends.size()) + " unauthenticated)";
  ASSERT_TRUE(cltest::PollUntil(kWaitMs, [&] {
    table = lastTable();
    return hasLine(table, counted);
  }, std::chrono::milliseconds(200))) << text(table);
  EXPECT_FALSE(hasLine(table, "server-f")) << text(table);
  EXPECT_FALSE(hasLine(table, "server-b")) << text(table);
  EXPECT_FALSE(hasLine(table, "flag:")) << text(table);
  EXPECT_TRUE(hasRow(table, "server", "server", "sending")) << text(table);
  EXPECT_TRUE(hasRow(table, "screen-1", "client", "following")) << text(table);
}

// A key the monitor cannot use: one clear line and status 2, before it listens.
TEST_F(KeyedMonitor, RefusesAKeyOthersCanReadOrNoneAtAll) {
  ASSERT_EQ(::chmod(key_.c_str(), 0644), 0);
  struct Case {
    std::vector<std::string> args;
    const char* why;
  };
  const Case cases[] = {{{"--key", key_}, "chmod 600"},
                        {{"--key", dir.path() + "/none.key"}, "none.key"},
                        {{"--key"}, "--key needs a value"},
                        {{"--http-password", key_}, "chmod 600"}};
  int n = 0;
  for (const Case& c : cases) {
    const std::string name = "refused" + std::to_string(n++);
    const cltest::Child child = spawnMonitor(c.args, name);
    ASSERT_GT(child.pid, 0);
    int status = 0;
    ASSERT_TRUE(cltest::WaitFor(child.pid, 20000, &status)) << name;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << name << " status " << status;
    const std::string err = cltest::ReadFile(dir.path() + "/" + name + ".err");
    EXPECT_NE(err.find(c.why), std::string::npos) << err;
    EXPECT_EQ(cltest::Lines(err).size(), 1u) << err;
    EXPECT_EQ(cltest::ReadFile(dir.path() + "/" + name + ".out"), "");
  }
}

}  // namespace
