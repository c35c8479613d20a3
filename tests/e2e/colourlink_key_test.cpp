// The room's key end to end: real instances on hosts of one network, a key made with
// --make-key and handed to each with --key. Keyed clients follow a keyed server; a forger
// on another host, without the key or with recordings of the room's datagrams, paints
// nothing and is said once; a client without the key shows nothing of a keyed room. And the
// key as --check and --make-key treat it, without a window.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "instances_test.h"
#include "linkKey.h"
#include "networkPacket.h"
#include "programs.h"
#include "text.h"
#include "udp_peer.h"
#include "waiting.h"

namespace {

using cltest::Instance;
using cltest::Rgb;

constexpr const char* kGroup = "239.255.76.67";
constexpr int kPort = 20290;
constexpr int kWaitMs = 30000;
const char kDropped[] = "that the key does not admit are dropped";

struct Ran {
  int status = -1;
  std::string out, err;
};

// The program with `args`, to its end, without a display, in `folder`.
Ran RunProgram(const std::vector<std::string>& args, const std::string& folder) {
  std::vector<std::string> argv = {cltest::ColourlinkPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  cltest::SpawnOptions options;
  options.env = {"DISPLAY="};
  options.stdoutPath = folder + "/out";
  options.stderrPath = folder + "/err";
  options.workDir = folder;
  Ran ran;
  const cltest::Child child = cltest::Spawn(argv, options);
  int status = 0;
  if (child.pid > 0 && cltest::WaitFor(child.pid, 20000, &status) && WIFEXITED(status)) {
    ran.status = WEXITSTATUS(status);
  } else {
    cltest::Stop(child.pid);
  }
  ran.out = cltest::ReadFile(options.stdoutPath);
  ran.err = cltest::ReadFile(options.stderrPath);
  return ran;
}

class KeyedRoom : public cltest::InstancesTest<4> {
 protected:
  KeyedRoom() : InstancesTest(kGroup, kPort) {}

  void SetUp() override {
    InstancesTest::SetUp();
    key_ = keys_.path() + "/room.key";
    const Ran made = RunProgram({"--make-key", key_}, keys_.path());
    ASSERT_EQ(made.status, 0) << made.err;
  }

  // An instance on `host` with the room's key, or without any.
  std::unique_ptr<Instance> startKeyed(int host, bool server, bool withKey = true) {
    std::vector<std::string> args;
    if (withKey) args = {"--key", key_};
    auto instance = std::make_unique<Instance>(net, host, cltest::RoleFile(server), cltest::NetworkFile(kGroup, kPort),
                                               std::vector<std::string>{}, 30000, args);
    EXPECT_TRUE(instance->ok()) << instance->error();
    return instance;
  }

  // Moves the server's pointer to x, y and waits until it shows that red and green.
  static void pointAt(Instance& server, int x, int y) {
    ASSERT_TRUE(waitForFirstFrame(server));
    ASSERT_TRUE(server.x().movePointer(server.window(), x, y));
    ASSERT_TRUE(server.waitFor([&](const Rgb& c) { return c.r == x && c.g == y; }, kWaitMs));
  }

  // Waits until the client has printed `count` more lines of the colour red, green.
  static bool follows(const Instance& client, int red, int green, size_t count = 5) {
    const std::string line = "got a packet ! " + std::to_string(red) + " " + std::to_string(green) + " ";
    return client.waitForConsole(line, cltest::CountOf(client.console(), line) + count, kWaitMs);
  }

  cltest::TempDir keys_;
  std::string key_;
};

TEST_F(KeyedRoom, KeyedClientsFollowAKeyedServerAndAClientWithoutTheKeyShowsNothing) {
  auto server = startKeyed(0, true);
  auto client1 = startKeyed(1, false);
  auto client2 = startKeyed(2, false);
  auto stranger = startKeyed(3, false, false);
  ASSERT_TRUE(server->ok() && client1->ok() && client2->ok() && stranger->ok());
  pointAt(*server, 120, 80);
  EXPECT_TRUE(follows(*client1, 120, 80)) << client1->console() << client1->errors();
  EXPECT_TRUE(follows(*client2, 120, 80)) << client2->console() << client2->errors();
  // By now hundreds of keyed records have reached the client without the key.
  EXPECT_EQ(cltest::CountOf(stranger->console(), "got a packet"), 0u) << stranger->console();
  Rgb shown;
  EXPECT_TRUE(stranger->x().averageColour(stranger->window(), &shown));
  EXPECT_EQ(shown, (Rgb{200, 200, 200})) << cltest::ToString(shown);
  for (Instance* keyed : {client1.get(), client2.get()}) {
    EXPECT_EQ(cltest::CountOf(keyed->errors(), kDropped), 0u) << keyed->errors();
  }
  expectCleanExit(*client1);
}

// The forger on host 2 records the room's datagrams, from an earlier run of the server and
// from the current one, and sends them back with its own forgeries while the server runs.
TEST_F(KeyedRoom, AForgerPaintsNothingAndIsSaidOnce) {
  cltest::UdpPeerOptions listen = cltest::MemberOf(kGroup, kPort);
  cltest::UdpPeerOptions ttlOne;
  ttlOne.ttl = 1;
  const cltest::UdpPeer recorder(net, 2, listen);
  const cltest::UdpPeer forger(net, 2, ttlOne);
  ASSERT_TRUE(recorder.ok() && forger.ok()) << recorder.error() << forger.error();
  // `count` keyed datagrams of a session other than `not` (what still waits from an
  // earlier server is passed over).
  const auto record = [&](size_t count, uint64_t notSession) {
    std::vector<cltest::Bytes> taken;
    cltest::Bytes d;
    for (int reads = 0; taken.size() < count && reads < 1000000 && recorder.receive(&d, 5000); ++reads) {
      if (d.size() == clkey::kKeyedSize && clkey::SessionOf(d.data()) != notSession) taken.push_back(d);
    }
    return taken;
  };

  auto client = startKeyed(1, false);
  ASSERT_TRUE(client->ok());
  std::vector<cltest::Bytes> earlier;
  {
    auto first = startKeyed(0, true);
    ASSERT_TRUE(first->ok());
    pointAt(*first, 10, 20);
    ASSERT_TRUE(follows(*client, 10, 20));
    earlier = record(20, 0);
    expectCleanExit(*first);
  }
  ASSERT_EQ(earlier.size(), 20u);
  auto server = startKeyed(0, true);
  ASSERT_TRUE(server->ok());
  pointAt(*server, 200, 150);
  ASSERT_TRUE(follows(*client, 200, 150)) << client->errors();
  std::vector<cltest::Bytes> current = record(20, clkey::SessionOf(earlier[0].data()));
  ASSERT_EQ(current.size(), 20u);
  const size_t before = client->console().size();
  // The restart itself may have dropped a few records of the new session, untold.
  EXPECT_EQ(cltest::CountOf(client->errors(), kDropped), 0u) << client->errors();

  // Every kind of forgery, for a bounded time: earlier and current recordings, random tags,
  // and each field of a current datagram with a bit flipped (its colour 1 2 3 where a
  // flip would not change it).
  std::vector<cltest::Bytes> forgeries = earlier;
  forgeries.insert(forgeries.end(), current.begin(), current.end());
  for (size_t field : {size_t{0}, clkey::kSessionOffset, clkey::kCounterOffset, clkey::kTagOffset}) {
    cltest::Bytes flipped = current.back();
    flipped[field + 1] ^= 0x01;
    forgeries.push_back(flipped);
  }
  const clrecord::RecordBytes colour = clrecord::EncodeRecord({1, 2, 3, 0});
  cltest::Bytes recoloured = current.back();
  std::copy(colour.begin(), colour.end(), recoloured.begin());
  forgeries.push_back(recoloured);
  cltest::Bytes randomTag = recoloured;
  for (size_t i = clkey::kTagOffset; i < clkey::kKeyedSize; ++i) randomTag[i] = static_cast<unsigned char>(i * 7);
  forgeries.push_back(randomTag);
  forgeries.emplace_back(colour.begin(), colour.end());  // a bare record
  // Longer than the hold time, so that the earlier session is told as a second sender too.
  for (int round = 0; round < 25; ++round) {
    for (const cltest::Bytes& d : forgeries) EXPECT_TRUE(forger.send(kGroup, kPort, d));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The server goes on being followed through it all.
  EXPECT_TRUE(follows(*client, 200, 150));
  const std::string since = client->console().substr(before);
  EXPECT_EQ(cltest::CountOf(since, "got a packet ! 10 20 "), 0u) << since;
  EXPECT_EQ(cltest::CountOf(since, "got a packet ! 1 2 3 "), 0u) << since;
  const std::string forgerAt = " from " + net.address(2) + ":";
  EXPECT_TRUE(cltest::PollUntil(kWaitMs, [&] { return cltest::CountOf(client->errors(), kDropped) >= 1; }));
  const std::string errors = client->errors();
  EXPECT_EQ(cltest::CountOf(errors, kDropped), 1u) << errors;
  EXPECT_NE(errors.find(forgerAt), std::string::npos) << errors;
  EXPECT_EQ(cltest::CountOf(errors, "two senders"), 0u) << errors;
  // Told as ended once the forger has been quiet for a while.
  EXPECT_TRUE(cltest::PollUntil(kWaitMs, [&] {
    return cltest::CountOf(client->errors(), "no more records on 239.255.76.67:20290 that the key does not admit") == 1;
  })) << client->errors();
  expectCleanExit(*client);
}

// Without a window: --check reads the key as the program would, --make-key never replaces
// a key.
class KeyWithoutWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    folder.writeRole(cltest::RoleFile(false));
    folder.writeNetwork(cltest::NetworkFile(kGroup, kPort));
    key = folder.path() + "/room.key";
  }
  cltest::InstanceFolder folder;
  std::string key;
};

TEST_F(KeyWithoutWindow, CheckShowsAUsableKeyAndFailsOnARefusedOne) {
  ASSERT_EQ(RunProgram({"--make-key", key}, folder.path()).status, 0);
  Ran ran = RunProgram({"--check", "--key", key}, folder.path());
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_NE(ran.out.find("\nkey: " + key + "\n"), std::string::npos) << ran.out;
  EXPECT_EQ(ran.err, "");

  ASSERT_EQ(::chmod(key.c_str(), 0644), 0);
  ran = RunProgram({"--check", "--key", key}, folder.path());
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.err, "colourlink: cannot use the key file \"" + key +
                         "\": it can be read or written by others than its owner (mode 0644): chmod 600 it; this "
                         "instance sends and applies no record until the key is mended and it is started again\n");

  // The same from the network file's <key>, relative to the data folder.
  folder.writeNetwork(cltest::NetworkFileWith("        <ip>239.255.76.67</ip>\n        <port>20290</port>\n"
                                              "        <key>missing.key</key>\n"));
  ran = RunProgram({"--check"}, folder.path());
  EXPECT_EQ(ran.status, 1);
  EXPECT_NE(ran.out.find("\nkey: data/missing.key\n"), std::string::npos) << ran.out;
  EXPECT_NE(ran.err.find("cannot use the key file \"data/missing.key\": No such file or directory"), std::string::npos)
      << ran.err;
}

TEST_F(KeyWithoutWindow, MakeKeyNeverOverwrites) {
  ASSERT_EQ(RunProgram({"--make-key", key}, folder.path()).status, 0);
  const std::string first = cltest::ReadFile(key);
  const Ran again = RunProgram({"--make-key", key}, folder.path());
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.out, "");
  EXPECT_EQ(again.err,
            "colourlink: cannot write the key file \"" + key + "\": it exists already; a key is never overwritten\n");
  EXPECT_EQ(cltest::ReadFile(key), first);
}

}  // namespace
