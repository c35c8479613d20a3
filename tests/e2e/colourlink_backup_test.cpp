// A backup server beside the room's server, each on a test host of its own with a client
// and a member of the group that writes down who sends: the backup stands by while the
// server runs, its colour reaches the client once the server is killed or stopped, and it
// stands by again when the server is back; of two backups exactly one sends. Every wait
// is for a condition, with a generous bound; nothing here times the takeover.
#include <signal.h>
#include <sys/types.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "group_listener.h"
#include "instances_test.h"
#include "text.h"
#include "waiting.h"

namespace {

using cltest::GroupListener;
using cltest::Instance;
using cltest::Rgb;

constexpr const char* kGroup = "239.255.76.71";
constexpr int kPort = 20295;
constexpr int kWaitMs = 20000;
// Far longer than any stall of a loaded machine of 2 cores, so that a backup takes over
// only when the test stops the server; "--backup" alone (250 ms) is the bench's.
const std::string kBackup = "--backup=1500";
// Long enough for a backup that wrongly sends to show in what the group hears.
constexpr auto kSettle = std::chrono::milliseconds(1500);
// Records already on their way when a condition was seen.
constexpr auto kInFlight = std::chrono::milliseconds(200);

const std::string kWhere = std::string(kGroup) + ":" + std::to_string(kPort);

bool Shows(Instance& i, int red, int green, int timeoutMs = kWaitMs) {
  Rgb shown;
  const bool ok = i.waitFor([&](const Rgb& c) { return c.r == red && c.g == green; }, timeoutMs, &shown);
  EXPECT_TRUE(ok) << "shows " << cltest::ToString(shown) << ", not red " << red << " green " << green;
  return ok;
}

bool ErrorsSay(const Instance& i, const std::string& part, int timeoutMs = kWaitMs) {
  return cltest::PollUntil(timeoutMs, [&] { return i.errors().find(part) != std::string::npos; });
}

// The senders (dotted addresses) of the records heard from record number `from` on.
std::set<std::string> SendersSince(const GroupListener& l, size_t from) {
  std::set<std::string> senders;
  for (const cltest::HeardRecord& h : l.heard(from)) senders.insert(GroupListener::AddressOf(h.from));
  return senders;
}

template <int Hosts>
class BackupRoom : public cltest::InstancesTest<Hosts> {
 protected:
  BackupRoom() : cltest::InstancesTest<Hosts>(kGroup, kPort) {}

  // Servers at 60 frames a second, so that several windows share 2 cores.
  std::unique_ptr<Instance> startServer(int host, std::vector<std::string> args = {}) {
    args.insert(args.begin(), {"--fps", "60"});
    auto i = std::make_unique<Instance>(this->net, host, cltest::RoleFile(true), cltest::NetworkFile(kGroup, kPort),
                                        std::vector<std::string>{}, 30000, args);
    EXPECT_TRUE(i->ok()) << i->error();
    return i;
  }

  // Moves a server's pointer once its window shows its own colour.
  void point(Instance& server, int x, int y) {
    ASSERT_TRUE(this->waitForFirstFrame(server));
    ASSERT_TRUE(server.x().movePointer(server.window(), x, y));
  }

  std::string from(int host, int port = kPort) const { return this->net.address(host) + ":" + std::to_string(port); }
};

using OneBackup = BackupRoom<3>;

// Backup on host 0, server on host 1 (an address above the backup's: a server wins
// whatever its address), client and listener on host 2. The server killed,
// the backup's colour reaches the client; the server started again, the backup stands by.
TEST_F(OneBackup, TakesOverWhenTheServerIsKilledAndStandsByWhenItIsBack) {
  GroupListener listener(net, 2, kGroup, kPort);
  ASSERT_TRUE(listener.ok());
  auto server = startServer(1);
  auto backup = startServer(0, {kBackup});
  auto client = start(2, false);
  ASSERT_TRUE(server->ok() && backup->ok() && client->ok());
  point(*server, 11, 12);
  ASSERT_TRUE(Shows(*client, 11, 12));
  ASSERT_TRUE(Shows(*backup, 11, 12)) << "standing by, the backup paints what it hears";
  ASSERT_TRUE(backup->x().movePointer(backup->window(), 101, 102));

  const size_t before = listener.count();
  std::this_thread::sleep_for(kSettle);
  EXPECT_EQ(SendersSince(listener, before), std::set<std::string>{net.address(1)}) << "the backup sent while the server ran";
  Rgb shown;
  ASSERT_TRUE(backup->x().averageColour(backup->window(), &shown));
  EXPECT_EQ(shown.r, 11) << "standing by, the backup showed its own pointer";
  // The server's records leave from the group's own port; the backup's never do.
  for (const cltest::HeardRecord& h : listener.heard(before)) EXPECT_EQ(h.from.port, kPort);

  ASSERT_EQ(kill(server->pid(), SIGKILL), 0);
  const size_t killed = listener.count();
  ASSERT_TRUE(Shows(*client, 101, 102)) << backup->errors();
  EXPECT_TRUE(ErrorsSay(*backup, "the backup server takes over on " + kWhere +
                                     ": no record from another server for 1500 ms (the last came from " + from(1) + ")"))
      << backup->errors();
  // From the backup's first record on (a record of the server may still have been on its
  // way when it was killed), only the backup's, none from the group's port.
  const long first = listener.waitForSender(net.address(0), killed, kWaitMs);
  ASSERT_GE(first, 0);
  for (const cltest::HeardRecord& h : listener.heard(static_cast<size_t>(first))) {
    EXPECT_EQ(GroupListener::AddressOf(h.from), net.address(0));
    EXPECT_NE(h.from.port, kPort);
  }

  server = startServer(1);
  ASSERT_TRUE(server->ok());
  point(*server, 31, 32);
  ASSERT_TRUE(Shows(*client, 31, 32));
  ASSERT_TRUE(Shows(*backup, 31, 32));
  EXPECT_TRUE(ErrorsSay(*backup, "the backup server stands by again on " + kWhere + ": records from the server " + from(1)))
      << backup->errors();
  std::this_thread::sleep_for(kInFlight);
  const size_t back = listener.count();
  std::this_thread::sleep_for(kSettle);
  EXPECT_EQ(SendersSince(listener, back), std::set<std::string>{net.address(1)}) << "the backup kept sending";
  EXPECT_EQ(cltest::CountOf(backup->errors(), "takes over"), 1u) << backup->errors();

  // Its standard output: the server's banner and line, then a client's lines alone.
  const std::string console = backup->console();
  const std::string opening = "I am the SERVER\n--------------------------------------------------\nconneted \n"
                              "---------- trying to bind --------- \nbound \n";
  const size_t at = console.find(opening);
  ASSERT_NE(at, std::string::npos) << console;
  size_t line = at + opening.size();
  while (line < console.size()) {
    const size_t end = console.find('\n', line);
    ASSERT_NE(end, std::string::npos) << console.substr(line);
    EXPECT_EQ(console.compare(line, 15, "got a packet ! "), 0) << console.substr(line, end - line);
    line = end + 1;
  }
  EXPECT_NE(console.find("got a packet ! 11 12 "), std::string::npos);
  EXPECT_NE(console.find("got a packet ! 31 32 "), std::string::npos);
  for (Instance* i : {server.get(), backup.get(), client.get()}) expectCleanExit(*i);
}

// A server that is only stopped (SIGSTOP) hangs as a dead one does, and its first records
// after SIGCONT stand the backup by again.
TEST_F(OneBackup, TakesOverFromAStoppedServerAndStandsByWhenItGoesOn) {
  GroupListener listener(net, 2, kGroup, kPort);
  ASSERT_TRUE(listener.ok());
  auto server = startServer(0);
  auto backup = startServer(1, {kBackup});
  auto client = start(2, false);
  ASSERT_TRUE(server->ok() && backup->ok() && client->ok());
  point(*server, 21, 22);
  ASSERT_TRUE(Shows(*client, 21, 22));
  ASSERT_TRUE(backup->x().movePointer(backup->window(), 121, 122));

  ASSERT_EQ(kill(server->pid(), SIGSTOP), 0);
  const bool tookOver = Shows(*client, 121, 122);
  ASSERT_EQ(kill(server->pid(), SIGCONT), 0);
  ASSERT_TRUE(tookOver) << backup->errors();
  EXPECT_TRUE(ErrorsSay(*backup, "no record from another server for 1500 ms")) << backup->errors();

  ASSERT_TRUE(Shows(*client, 21, 22));
  EXPECT_TRUE(ErrorsSay(*backup, "the backup server stands by again on " + kWhere + ": records from the server " + from(0)))
      << backup->errors();
  std::this_thread::sleep_for(kInFlight);
  const size_t back = listener.count();
  std::this_thread::sleep_for(kSettle);
  EXPECT_EQ(SendersSince(listener, back), std::set<std::string>{net.address(0)}) << "the backup kept sending";
  for (Instance* i : {server.get(), backup.get(), client.get()}) expectCleanExit(*i);
}

using ClientWithBackup = BackupRoom<2>;

// The same command line on every screen: a client given --backup says it ignores it, and
// follows the server as any client does.
TEST_F(ClientWithBackup, IgnoresItAndFollows) {
  auto server = startServer(0);
  auto client = std::make_unique<Instance>(net, 1, cltest::RoleFile(false), cltest::NetworkFile(kGroup, kPort),
                                           std::vector<std::string>{}, 30000, std::vector<std::string>{"--backup"});
  ASSERT_TRUE(server->ok() && client->ok()) << client->error();
  point(*server, 41, 42);
  ASSERT_TRUE(Shows(*client, 41, 42));
  EXPECT_EQ(cltest::CountOf(client->errors(), "--backup is for a server; this client ignores it\n"), 1u)
      << client->errors();
  EXPECT_NE(client->console().find("I am the CLIENT\n--------------------------------------------------\n"
                                   "---------- trying to bind --------- \nbound \n"),
            std::string::npos)
      << client->console();
  for (Instance* i : {server.get(), client.get()}) expectCleanExit(*i);
}

using TwoBackups = BackupRoom<4>;

// Two backups with the same hold (hosts 0 and 1) and a server above them (host 2); the
// server killed, exactly one backup sends and the client shows its colour; the server
// back, neither sends.
TEST_F(TwoBackups, ExactlyOneSendsOnceTheServerIsKilled) {
  GroupListener listener(net, 3, kGroup, kPort);
  ASSERT_TRUE(listener.ok());
  auto server = startServer(2);
  auto backupA = startServer(0, {kBackup});
  auto backupB = startServer(1, {kBackup});
  auto client = start(3, false);
  ASSERT_TRUE(server->ok() && backupA->ok() && backupB->ok() && client->ok());
  point(*server, 11, 12);
  ASSERT_TRUE(Shows(*client, 11, 12));
  ASSERT_TRUE(Shows(*backupA, 11, 12));
  ASSERT_TRUE(Shows(*backupB, 11, 12));
  ASSERT_TRUE(backupA->x().movePointer(backupA->window(), 101, 102));
  ASSERT_TRUE(backupB->x().movePointer(backupB->window(), 151, 152));

  ASSERT_EQ(kill(server->pid(), SIGKILL), 0);
  const size_t killed = listener.count();
  ASSERT_TRUE(cltest::PollUntil(kWaitMs, [&] { return !SendersSince(listener, killed).empty(); }));
  // However the takeover went, one backup is left sending once it has settled.
  std::this_thread::sleep_for(kSettle);
  const size_t settled = listener.count();
  std::this_thread::sleep_for(kSettle);
  const std::set<std::string> senders = SendersSince(listener, settled);
  ASSERT_EQ(senders.size(), 1u) << backupA->errors() << backupB->errors();
  const bool aSends = *senders.begin() == net.address(0);
  Instance& sending = aSends ? *backupA : *backupB;
  Instance& standing = aSends ? *backupB : *backupA;
  EXPECT_TRUE(aSends ? Shows(*client, 101, 102) : Shows(*client, 151, 152));
  EXPECT_TRUE(aSends ? Shows(standing, 101, 102) : Shows(standing, 151, 152)) << "the other backup paints it";
  // Each "takes over" of the one standing by was followed by its "stands by again".
  const std::string standingErrors = standing.errors();
  EXPECT_EQ(cltest::CountOf(standingErrors, "takes over"), cltest::CountOf(standingErrors, "stands by again"))
      << standingErrors;
  EXPECT_EQ(cltest::CountOf(sending.errors(), "takes over"), 1u) << sending.errors();

  server = startServer(2);
  ASSERT_TRUE(server->ok());
  point(*server, 31, 32);
  ASSERT_TRUE(Shows(*client, 31, 32));
  ASSERT_TRUE(ErrorsSay(sending, "stands by again")) << sending.errors();
  std::this_thread::sleep_for(kInFlight);
  const size_t back = listener.count();
  std::this_thread::sleep_for(kSettle);
  EXPECT_EQ(SendersSince(listener, back), std::set<std::string>{net.address(2)}) << "a backup kept sending";
  for (Instance* i : {server.get(), backupA.get(), backupB.get(), client.get()}) expectCleanExit(*i);
}

}  // namespace
