// The program started with standard streams closed (`colourlink >&-`): the next
// descriptor it opens must not take their place, or its console lines would go into the X
// connection. A server and a client started so must still link up and end on Escape.
//
// A client whose standard output is a pipe that nobody reads (`colourlink | sleep 120`):
// once the pipe is full its lines of every frame are dropped, said once on standard error,
// and it still follows and ends on Escape; once the pipe is read again, lines flow and
// standard error says so once. A reader that keeps up loses no line.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "instances_test.h"
#include "text.h"
#include "waiting.h"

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

const std::string kDropping =
    "colourlink: standard output is not being read; lines for each frame are dropped until it is (the banner and "
    "status lines are kept)\n";
const std::string kReadAgain = "colourlink: standard output is read again; ";

// A FIFO whose read end the test holds: what the program writes stays in the pipe until
// the test reads it.
class Fifo {
 public:
  explicit Fifo(const std::string& path) : path_(path) {
    if (mkfifo(path.c_str(), 0600) != 0) return;
    fd_ = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // The test's own write end: asks whether a write would wait, and tops the pipe up.
    if (fd_ >= 0) probe_ = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  }
  ~Fifo() {
    for (int fd : {fd_, probe_}) {
      if (fd >= 0) close(fd);
    }
  }
  Fifo(const Fifo&) = delete;
  Fifo& operator=(const Fifo&) = delete;

  bool ok() const { return fd_ >= 0 && probe_ >= 0; }
  const std::string& path() const { return path_; }
  int capacity() const { return fcntl(fd_, F_GETPIPE_SZ); }
  int queued() const {
    int bytes = 0;
    return ioctl(fd_, FIONREAD, &bytes) == 0 ? bytes : -1;
  }
  // A write of one line would wait.
  bool full() const {
    pollfd writable = {probe_, POLLOUT, 0};
    return poll(&writable, 1, 0) == 0;
  }
  // Fills the pipe to the last byte, as another writer to it would: from here on any
  // write that may wait does.
  void topUp() const {
    const char dots[64] = {};
    while (write(probe_, dots, sizeof dots) > 0 || write(probe_, dots, 1) > 0) {
    }
  }
  // Appends everything waiting to text(); waits up to waitMs for something to come.
  void read(int waitMs = 0) {
    pollfd readable = {fd_, POLLIN, 0};
    if (waitMs > 0) poll(&readable, 1, waitMs);
    char chunk[65536];
    for (ssize_t got; (got = ::read(fd_, chunk, sizeof chunk)) > 0;) text_.append(chunk, static_cast<size_t>(got));
  }
  const std::string& text() const { return text_; }

 private:
  std::string path_;
  int fd_ = -1;
  int probe_ = -1;
  std::string text_;
};

struct UnreadCase {
  const char* name;
  const char* errorRedirection;  // "": standard error apart, in the instance's errors.log
};

void PrintTo(const UnreadCase& c, std::ostream* os) { *os << c.name; }

std::string PrintUnreadCase(const ::testing::TestParamInfo<UnreadCase>& info) { return info.param.name; }

class UnreadConsole : public cltest::InstancesTest<2> {
 protected:
  UnreadConsole() : InstancesTest(kGroup, kPort) {}
  void SetUp() override {
    InstancesTest::SetUp();
    ASSERT_TRUE(console.ok()) << "no FIFO at " << console.path();
  }
  // A client whose standard output (and standard error, when redirected so) is the FIFO.
  std::unique_ptr<Instance> startClient(const std::string& errorRedirection = "",
                                        const std::string& networkFile = cltest::NetworkFile(kGroup, kPort)) {
    const std::vector<std::string> shell = {"/bin/sh", "-c",
                                            "exec \"$0\" >'" + console.path() + "' " + errorRedirection};
    auto client = std::make_unique<Instance>(net, 1, cltest::RoleFile(false), networkFile, shell);
    EXPECT_TRUE(client->ok()) << client->error();
    return client;
  }
  // Moves the server's pointer and waits for the client to show it. The server takes the
  // pointer only once it has shown a frame, its own colour in place of the first grey: a
  // server just started would otherwise drop the motion.
  static void follow(Instance& server, Instance& client, int x, int y) {
    ASSERT_TRUE(server.waitFor([](const Rgb& c) { return !(c == Rgb{200, 200, 200}); }, kWaitMs));
    ASSERT_TRUE(server.x().movePointer(server.window(), x, y));
    Rgb shown;
    EXPECT_TRUE(client.waitFor([&](const Rgb& c) { return c.r == x && c.g == y; }, kWaitMs, &shown))
        << "client shows " << cltest::ToString(shown) << ", server's pointer at " << x << ", " << y;
  }
  // Waits until the client, fed by the server, has filled the pipe.
  void waitUntilFull(Instance& server, Instance& client) {
    follow(server, client, 70, 40);
    // Some thousands of lines, one a frame: generous for a loaded machine.
    ASSERT_TRUE(cltest::PollUntil(120000, [&] { return console.full(); }, std::chrono::milliseconds(50)))
        << console.queued() << " bytes in a pipe of " << console.capacity();
    RecordProperty("bytes_in_full_pipe", console.queued());
  }

  cltest::TempDir dir;
  Fifo console{dir.path() + "/console"};
};

class NeverRead : public UnreadConsole, public ::testing::WithParamInterface<UnreadCase> {};

TEST_P(NeverRead, ClientKeepsFollowingAndEndsOnEscape) {
  auto server = start(0, true);
  auto client = startClient(GetParam().errorRedirection);
  ASSERT_TRUE(server->ok() && client->ok());
  waitUntilFull(*server, *client);
  const bool errorsApart = std::string(GetParam().errorRedirection).empty();
  if (errorsApart) {
    EXPECT_TRUE(cltest::PollUntil(kWaitMs, [&] { return client->errors().find(kDropping) != std::string::npos; }))
        << client->errors();
  }
  // Frames go on while the pipe stays full.
  follow(*server, *client, 130, 140);
  follow(*server, *client, 20, 200);
  EXPECT_TRUE(console.full());
  const int status = client->pressEscapeAndWait(kWaitMs);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << " (-1: still running)";
  if (errorsApart) {
    EXPECT_EQ(client->errors(), kDropping);
  }
  expectCleanExit(*server);
}

INSTANTIATE_TEST_SUITE_P(Cases, NeverRead,
                         ::testing::Values(UnreadCase{"Output", ""}, UnreadCase{"OutputAndError", "2>&1"}),
                         PrintUnreadCase);

// The diagnostics go into the same pipe (`colourlink 2>&1 | sleep 120`): a line on
// standard error that would wait is dropped too. The server goes away for longer than the
// client's silence time (it then says "no record for 2.5 s") and a new one starts.
TEST_F(UnreadConsole, ClientWithBothStreamsNeverReadFollowsANewServer) {
  auto server = start(0, true);
  auto client = startClient("2>&1");
  ASSERT_TRUE(server->ok() && client->ok());
  waitUntilFull(*server, *client);
  console.topUp();
  server.reset();
  std::this_thread::sleep_for(std::chrono::milliseconds(4000));
  server = start(0, true);
  ASSERT_TRUE(server->ok());
  follow(*server, *client, 90, 60);
  const int status = client->pressEscapeAndWait(kWaitMs);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << " (-1: still running)";
  expectCleanExit(*server);
}

// Without a network file the client tries to bind in every frame, and prints the trying
// line each time.
TEST_F(UnreadConsole, ClientThatCannotBindEndsOnEscape) {
  auto client = startClient("", "");
  ASSERT_TRUE(client->ok());
  ASSERT_TRUE(cltest::PollUntil(120000, [&] { return console.full(); }, std::chrono::milliseconds(50)))
      << console.queued() << " bytes in a pipe of " << console.capacity();
  EXPECT_TRUE(cltest::PollUntil(kWaitMs, [&] { return client->errors().find(kDropping) != std::string::npos; }))
      << client->errors();
  const int status = client->pressEscapeAndWait(kWaitMs);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << " (-1: still running)";
  EXPECT_EQ(cltest::CountOf(client->errors(), kDropping), 1u) << client->errors();
  console.read();
  EXPECT_EQ(console.text().find("bound \n"), std::string::npos);
}

TEST_F(UnreadConsole, ClientsLinesFlowAgainOnceThePipeIsRead) {
  auto server = start(0, true);
  auto client = startClient();
  ASSERT_TRUE(server->ok() && client->ok());
  waitUntilFull(*server, *client);
  ASSERT_TRUE(cltest::PollUntil(kWaitMs, [&] { return client->errors().find(kDropping) != std::string::npos; }))
      << client->errors();

  // Read as a reader that keeps up does, until the client says so.
  EXPECT_TRUE(cltest::PollUntil(kWaitMs, [&] {
    console.read(10);
    return client->errors().find(kReadAgain) != std::string::npos;
  })) << client->errors();
  const size_t before = console.text().size();
  ASSERT_TRUE(server->x().movePointer(server->window(), 130, 140));
  EXPECT_TRUE(cltest::PollUntil(kWaitMs, [&] {
    console.read(10);
    return console.text().find("got a packet ! 130 140 ", before) != std::string::npos;
  })) << "no line since the pipe is read again";

  const std::string errors = client->errors();
  EXPECT_EQ(cltest::CountOf(errors, kDropping), 1u) << errors;
  EXPECT_EQ(cltest::CountOf(errors, kReadAgain), 1u) << errors;
  const std::string ended = cltest::LastLineStartingWith(errors, kReadAgain);
  EXPECT_GT(std::atoll(ended.c_str() + kReadAgain.size()), 0) << ended;
  EXPECT_EQ(ended.substr(ended.find(' ', kReadAgain.size())), " lines were dropped") << ended;
  const int status = client->pressEscapeAndWait(kWaitMs);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << " (-1: still running)";
  expectCleanExit(*server);
}

TEST_F(UnreadConsole, ReaderThatKeepsUpLosesNoLine) {
  auto server = start(0, true);
  std::atomic<bool> reading{true};
  std::atomic<size_t> bytesRead{0};
  std::thread reader([&] {
    while (reading) {
      console.read(50);
      bytesRead = console.text().size();
    }
    console.read();
  });
  auto client = startClient();
  const bool up = server->ok() && client->ok();
  // Two pipes' worth, so that a reader that did not keep up would have lost lines.
  const size_t enough = 2 * static_cast<size_t>(console.capacity());
  const bool readEnough = up && cltest::PollUntil(120000, [&] { return bytesRead >= enough; },
                                                  std::chrono::milliseconds(50));
  if (up) {
    const int status = client->pressEscapeAndWait(kWaitMs);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }
  reading = false;
  reader.join();
  ASSERT_TRUE(up);
  EXPECT_TRUE(readEnough) << bytesRead << " bytes read";
  EXPECT_EQ(client->errors().find("standard output is not being read"), std::string::npos) << client->errors();
  // Every line whole: the banner, the status lines, and one record line a frame.
  const std::string text = console.text();
  ASSERT_EQ(text.compare(0, cltest::Banner(kGroup, kPort, false).size(), cltest::Banner(kGroup, kPort, false)), 0)
      << text.substr(0, 400);
  size_t records = 0;
  for (const std::string& line : cltest::Lines(text.substr(cltest::Banner(kGroup, kPort, false).size()))) {
    if (line.compare(0, 15, "got a packet ! ") == 0) {
      ++records;
    } else {
      EXPECT_TRUE(line == "---------- trying to bind --------- " || line == "bound ") << "[" << line << "]";
    }
  }
  EXPECT_GT(records * 32, enough) << "record lines";
  expectCleanExit(*server);
}

}  // namespace
