// The monitor's view of a room of real instances on separate hosts: a restarted screen keeps
// its tile, cloned machines are two tiles and a flag, an expected screen that is off shows as
// such, forged server reports are flagged and not believed, a stopped screen says so, and the
// usual mistakes are each named with the server stopped. --on-flag runs once per start and
// end of a flag.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "instances_test.h"
#include "process.h"
#include "programs.h"
#include "statusReport.h"
#include "text.h"
#include "udp_peer.h"
#include "waiting.h"

namespace {

using cltest::Instance;
using json = nlohmann::json;

constexpr const char* kGroup = "239.255.76.67";
constexpr int kPort = 20290;
constexpr int kHttpPort = 18090;
// Instances start slowly on a loaded machine of 2 cores; every wait polls for its condition.
constexpr int kWaitMs = 60000;
constexpr int kMonitorHost = 5;

class Room : public cltest::InstancesTest<6> {
 protected:
  Room() : InstancesTest(kGroup, kPort) {}

  void TearDown() override {
    if (monitor_.pid > 0) cltest::Stop(monitor_.pid);
  }

  // A folder of configuration that several starts (a restart, clones) share by its path.
  std::string folder(const std::string& name, bool server, const std::string& network) {
    dir.write(name + "/configuration/networkId.xml", cltest::RoleFile(server));
    dir.write(name + "/configuration/networkSettings.xml", network);
    return dir.path() + "/" + name;
  }

  std::unique_ptr<Instance> startOn(int host, const std::vector<std::string>& args,
                                    const std::vector<std::string>& launcher = {}) {
    auto instance = std::make_unique<Instance>(net, host, cltest::RoleFile(false), cltest::NetworkFile(kGroup, kPort),
                                               launcher, 30000, args);
    EXPECT_TRUE(instance->ok()) << instance->error();
    return instance;
  }

  void startMonitor(const std::string& roomFile) {
    std::vector<std::string> argv = net.enter(kMonitorHost);
    argv.insert(argv.end(), {cltest::ProgramPath("colourlink-monitor"), "--group", kGroup, "--port",
                             std::to_string(kPort), "--http", std::to_string(kHttpPort), "--quiet", "--room",
                             dir.write("room", roomFile), "--on-flag",
                             "echo \"$COLOURLINK_FLAG_EVENT|$COLOURLINK_FLAG\" >> " + dir.path() + "/flags.log"});
    cltest::SpawnOptions options;
    options.stdoutPath = dir.path() + "/monitor.out";
    options.stderrPath = dir.path() + "/monitor.err";
    monitor_ = cltest::Spawn(argv, options);
    ASSERT_GT(monitor_.pid, 0);
    ASSERT_TRUE(cltest::WaitForText(options.stdoutPath, "web page on", kWaitMs))
        << cltest::ReadFile(options.stderrPath);
  }

  // /api/screens, read on the monitor's host; null when it does not answer.
  json screens() {
    json doc;
    net.onHost(kMonitorHost, [&] {
      httplib::Client client("127.0.0.1", kHttpPort);
      client.set_read_timeout(5, 0);
      auto res = client.Get("/api/screens");
      if (res && res->status == 200) doc = json::parse(res->body, nullptr, false);
    });
    return doc;
  }

  // Polls /api/screens until `done` holds.
  bool until(const std::function<bool(const json&)>& done) {
    return cltest::PollUntil(kWaitMs * 2, [&] {
      doc = screens();
      return doc.is_object() && done(doc);
    }, std::chrono::milliseconds(200));
  }

  static std::vector<json> tiles(const json& d, const std::string& name) {
    std::vector<json> out;
    for (const auto& s : d["instances"]) {
      if (s["name"] == name) out.push_back(s);
    }
    return out;
  }
  static bool has(const json& list, const std::string& text) {
    return std::find(list.begin(), list.end(), json(text)) != list.end();
  }
  static bool anyFlag(const json& d, const std::string& part) {
    return d.dump().find(part) != std::string::npos;
  }
  std::vector<std::string> flagLog() const { return cltest::Lines(cltest::ReadFile(dir.path() + "/flags.log")); }

  cltest::TempDir dir;
  cltest::Child monitor_;
  json doc;
};

TEST_F(Room, RestartsClonesTheExpectedForgedReportsAndAStop) {
  startMonitor("server server\nscreen-1 client\nraspberrypi screen client\nscreen-5 client\n");
  const std::string network = cltest::NetworkFile(kGroup, kPort);
  auto server = startOn(0, {"--status", "--name", "server", "--data", folder("server", true, network)});
  const std::string screenData = folder("screen-1", false, network);
  auto screen1 = startOn(1, {"--status", "--name", "screen-1", "--data", screenData});
  // Two machines of one image: one machine id, one folder path, one name.
  const std::string cloneData = folder("clone", false, network);
  const std::vector<std::string> image = {"env", "COLOURLINK_MACHINE_ID=0123456789abcdef0123456789abcdef"};
  auto cloneA = startOn(2, {"--status", "--name", "raspberrypi screen", "--data", cloneData}, image);
  auto cloneB = startOn(3, {"--status", "--name", "raspberrypi screen", "--data", cloneData}, image);

  ASSERT_TRUE(until([&](const json& d) {
    const auto clones = tiles(d, "raspberrypi screen");
    return tiles(d, "server").size() == 1 && tiles(d, "server")[0]["state"] == "sending" &&
           tiles(d, "screen-1").size() == 1 && tiles(d, "screen-1")[0]["state"] == "following" && clones.size() == 2 &&
           clones[0]["state"] == "following" && clones[1]["state"] == "following";
  })) << doc.dump(1);
  EXPECT_EQ(tiles(doc, "raspberrypi screen")[0]["id"], tiles(doc, "raspberrypi screen")[1]["id"]);
  EXPECT_NE(tiles(doc, "raspberrypi screen")[0]["source"], tiles(doc, "raspberrypi screen")[1]["source"]);
  const std::string clones = "2 screens share the id " + tiles(doc, "raspberrypi screen")[0]["id"].get<std::string>() +
                             ": raspberrypi screen (" + net.address(2) + "), raspberrypi screen (" + net.address(3) +
                             "); give each machine its own /etc/machine-id";
  EXPECT_TRUE(has(doc["flags"], clones)) << doc["flags"].dump(1);
  const auto absent = tiles(doc, "screen-5");
  ASSERT_EQ(absent.size(), 1u) << doc.dump(1);
  EXPECT_EQ(absent[0]["state"], "expected");
  EXPECT_TRUE(has(absent[0]["flags"], "screen-5 expected, not heard since the monitor started"));
  EXPECT_FALSE(anyFlag(doc, "not believed")) << doc["flags"].dump(1);
  EXPECT_FALSE(anyFlag(doc, "no server heard")) << doc["flags"].dump(1);

  // Forged server reports: from a host that sends no records, and from the server's own
  // address for another group.
  const cltest::UdpPeer forger(net, 4, cltest::SenderOn(net.address(4)));
  const cltest::UdpPeer beside(net, 0, cltest::SenderOn(net.address(0)));
  ASSERT_TRUE(forger.ok() && beside.ok());
  clstatus::Report forged;
  forged.name = "server";
  forged.server = true;
  forged.group = kGroup;
  forged.port = kPort;
  forged.state = clstatus::State::sending;
  forged.instanceId = "f0f0f0f0f0f0f0f0";
  clstatus::Report elsewhere = forged;
  elsewhere.name = "server-b";
  elsewhere.group = "239.255.76.70";
  elsewhere.instanceId = "e0e0e0e0e0e0e0e0";
  const std::string a = clstatus::EncodeReport(forged), b = clstatus::EncodeReport(elsewhere);
  const std::string notFromThere = "reports sending to 239.255.76.67:20290, but no records come from " + net.address(4) +
                                   "; its report is not believed";
  const std::string otherGroup = "reports sending to 239.255.76.70:20290, but its records arrive on "
                                 "239.255.76.67:20290; its report is not believed";
  ASSERT_TRUE(until([&](const json& d) {
    forger.send(clstatus::kDefaultStatusGroup, clstatus::kDefaultStatusPort,
                reinterpret_cast<const unsigned char*>(a.data()), a.size());
    beside.send(clstatus::kDefaultStatusGroup, clstatus::kDefaultStatusPort,
                reinterpret_cast<const unsigned char*>(b.data()), b.size());
    return anyFlag(d, notFromThere) && anyFlag(d, otherGroup);
  })) << doc["flags"].dump(1);
  EXPECT_FALSE(anyFlag(doc, "2 servers report")) << doc["flags"].dump(1);  // neither is believed
  EXPECT_FALSE(anyFlag(doc, "listens on")) << doc["flags"].dump(1);

  // A clean stop says so; the same screen started again is the same tile, with its restart.
  screen1.reset();
  ASSERT_TRUE(until([&](const json& d) {
    return tiles(d, "screen-1").size() == 1 && tiles(d, "screen-1")[0]["state"] == "stopped";
  })) << doc.dump(1);
  screen1 = startOn(1, {"--status", "--name", "screen-1", "--data", screenData});
  ASSERT_TRUE(until([&](const json& d) {
    const auto t = tiles(d, "screen-1");
    return t.size() == 1 && t[0]["state"] == "following" && t[0]["restarts"] == 1;
  })) << doc.dump(1);

  // One clone gone for good: its flag ends. The command ran once at its start and once at
  // its end, and once at the start of the expected screen's.
  ASSERT_EQ(kill(cloneB->pid(), SIGKILL), 0);
  cloneB->waitForExit(kWaitMs);
  ASSERT_TRUE(cltest::PollUntil(kWaitMs * 2, [&] {
    const auto lines = flagLog();
    return std::count(lines.begin(), lines.end(), "end|" + clones) == 1;
  }, std::chrono::milliseconds(200))) << cltest::ReadFile(dir.path() + "/flags.log");
  const auto lines = flagLog();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "start|" + clones), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "start|screen-5 expected, not heard since the monitor started"), 1);
  EXPECT_EQ(cltest::ReadFile(dir.path() + "/monitor.out").find("screens:"), std::string::npos);  // --quiet
}

// Wrong port, broken XML, wrong group, and the server stopped: each is named.
TEST_F(Room, FourFaultsAtOnceAreEachNamedWithTheServerStopped) {
  startMonitor("link 239.255.76.67:20290\n");
  auto server = startOn(0, {"--status", "--name", "server", "--data",
                            folder("server", true, cltest::NetworkFile(kGroup, kPort))});
  auto wrongPort = startOn(1, {"--status", "--name", "screen-1", "--data",
                               folder("screen-1", false, cltest::NetworkFile(kGroup, kPort + 1))});
  auto brokenXml = startOn(
      2, {"--status", "--name", "screen-2", "--data",
          folder("screen-2", false,
                 "<?xml version=\"1.0\" ?>\n<params>\n    <network>\n        <ip>239.255.76.67</ip\n"
                 "        <port>20290</port>\n    </network>\n</params>\n")});
  auto wrongGroup = startOn(3, {"--status", "--name", "screen-3", "--data",
                                folder("screen-3", false, cltest::NetworkFile("239.255.76.70", kPort))});
  ASSERT_TRUE(until([&](const json& d) {
    return tiles(d, "server").size() == 1 && tiles(d, "server")[0]["state"] == "sending" &&
           tiles(d, "screen-1").size() == 1 && tiles(d, "screen-2").size() == 1 && tiles(d, "screen-3").size() == 1;
  })) << doc.dump(1);
  server.reset();
  const std::vector<std::string> named = {
      "screen-1 listens on 239.255.76.67:20291; the room uses 239.255.76.67:20290",
      "screen-2 listens on 239.255.76.67:0; the room uses 239.255.76.67:20290",
      // The problem its report carries: the file refused, at the line of the fault.
      "screen-2: cannot read ", "/screen-2/configuration/networkSettings.xml",
      "(not well-formed XML: Error reading end tag. (line 4)",
      "screen-3 listens on 239.255.76.70:20290; the room uses 239.255.76.67:20290",
      "server stopped",
  };
  ASSERT_TRUE(until([&](const json& d) {
    if (!anyFlag(d, "\"no server heard for ")) return false;
    for (const std::string& text : named) {
      if (!anyFlag(d, text)) return false;
    }
    return true;
  })) << doc.dump(1);
}

}  // namespace
