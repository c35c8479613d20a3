// colourlink-monitor --http against clients that try to take it down, in a private network
// namespace: bounds set small through the monitor's test hook, and the page and API answering
// through each attack; a second monitor on the port; a page on loopback asked for another
// host; a flood of forged names; a name made of terminal controls, on a real terminal.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "process.h"
#include "programs.h"
#include "statusReport.h"
#include "udp_peer.h"
#include "waiting.h"

namespace {

using nlohmann::json;

constexpr int kHttpPort = 18080;
constexpr int kWaitMs = 60000;
constexpr int kStreams = 4;
constexpr int kConnections = 16;

clstatus::Report ReportOf(const std::string& name, int red) {
  clstatus::Report r;
  r.name = name;
  r.group = "239.255.76.67";
  r.port = 20290;
  r.state = clstatus::State::following;
  r.hasColour = true;
  r.red = red;
  r.green = 40;
  r.blue = 60;
  r.framesPerSecond = 60;
  return r;
}

// A TCP connection to the page with a generous receive limit, or -1.
int Connect(int port = kHttpPort) {
  const int fd = cltest::ConnectLoopback(port);
  if (fd < 0) return -1;
  timeval wait{30, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  return fd;
}

bool SendAll(int fd, const std::string& text) {
  return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

// What the connection gives until `until` shows, it closes, or its receive limit passes.
std::string ReadUntil(int fd, const std::string& until) {
  std::string got;
  char chunk[4096];
  while (got.find(until) == std::string::npos && got.size() < 1000000) {
    const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) break;
    got.append(chunk, static_cast<size_t>(n));
  }
  return got;
}

// True when the peer closed the connection (within the receive limit).
bool Closed(int fd) {
  char chunk[4096];
  for (;;) {
    const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return true;
    if (n < 0) return false;
  }
}

// The status line of one request with `head` as the request's head.
std::string StatusOf(const std::string& head, int port = kHttpPort) {
  const int fd = Connect(port);
  if (fd < 0) return "no connection";
  SendAll(fd, head);
  const std::string reply = ReadUntil(fd, "\r\n");
  close(fd);
  return reply.substr(0, reply.find("\r\n"));
}

class MonitorWebLimits : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sender.ok()) << sender.error();
    options.stdoutPath = dir.path() + "/stdout";
    options.stderrPath = dir.path() + "/stderr";
    options.workDir = dir.path();
    options.env = {"COLOURLINK_MONITOR_WEB_LIMITS=connections=" + std::to_string(kConnections) +
                   ",streams=" + std::to_string(kStreams) + ",head=" + std::to_string(HeadSeconds()) + ",idle=" + std::to_string(HeadSeconds())};
    child = cltest::Spawn(Command(), options);
    ASSERT_GT(child.pid, 0);
    ASSERT_TRUE(cltest::WaitForText(options.stdoutPath, "web page on http://127.0.0.1:18080/", kWaitMs))
        << cltest::ReadFile(options.stderrPath);
  }
  void TearDown() override { cltest::Stop(child.pid); }
  virtual int HeadSeconds() const { return 2; }

  static std::vector<std::string> Command() {
    return {cltest::ProgramPath("colourlink-monitor"), "--group", "239.255.76.67", "--port", "20290", "--http",
            std::to_string(kHttpPort)};
  }
  void send(const clstatus::Report& report, const cltest::UdpPeer& from) {
    const std::string d = clstatus::EncodeReport(report);
    ASSERT_TRUE(from.send(clstatus::kDefaultStatusGroup, clstatus::kDefaultStatusPort,
                          reinterpret_cast<const unsigned char*>(d.data()), d.size()));
  }
  json screens() {
    httplib::Client client("127.0.0.1", kHttpPort);
    client.set_read_timeout(10, 0);
    auto res = client.Get("/api/screens");
    if (!res || res->status != 200) return nullptr;
    return json::parse(res->body, nullptr, false);
  }
  // Whether /api/screens names every one of `names`.
  bool apiShowsAll(const std::vector<std::string>& names) {
    return cltest::PollUntil(kWaitMs, [&] {
      const json doc = screens();
      if (!doc.is_object()) return false;
      for (const std::string& name : names) {
        bool found = false;
        for (const auto& s : doc["instances"]) found |= s["name"] == name;
        if (!found) return false;
      }
      return true;
    }, std::chrono::milliseconds(50));
  }

  cltest::TempDir dir;
  cltest::SpawnOptions options;
  cltest::Child child;
  cltest::UdpPeer sender{cltest::SenderOn("127.0.0.1")};
};

// With a head deadline and an idle time longer than any wait of the test, so that only the
// making of room for a newcomer lets the API answer while idle connections hold every place.
class MonitorWebCrowded : public MonitorWebLimits {
 protected:
  int HeadSeconds() const override { return 600; }
};

TEST_F(MonitorWebCrowded, TheApiAnswersWhileStreamsAndConnectionsAreAllTaken) {
  send(ReportOf("screen-1", 1), sender);
  ASSERT_TRUE(apiShowsAll({"screen-1"}));
  // Every stream the monitor allows, each with its first event.
  std::vector<int> streams;
  for (int i = 0; i < kStreams; ++i) {
    const int fd = Connect();
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(SendAll(fd, "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    const std::string got = ReadUntil(fd, "\n\n");
    ASSERT_NE(got.find("data: {"), std::string::npos) << i << ": " << got;
    streams.push_back(fd);
  }
  // One more page is told to come back later.
  EXPECT_EQ(StatusOf("GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").rfind("HTTP/1.1 503", 0), 0u);
  // Connections that send nothing, twice as many as the monitor takes.
  std::vector<int> idle;
  for (int i = 0; i < 2 * kConnections; ++i) {
    const int fd = Connect();
    if (fd >= 0) idle.push_back(fd);
  }
  // The API and the page still answer (a newcomer the monitor had no room for yet tries
  // again; the idle ones would hold their places for ten minutes), and the open streams
  // still follow.
  send(ReportOf("screen-2", 2), sender);
  for (const char* head : {"GET /api/screens HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
                           "GET / HTTP/1.1\r\nHost: 127.0.0.1:18080\r\n\r\n"}) {
    EXPECT_TRUE(cltest::PollUntil(kWaitMs, [&] { return StatusOf(head) == "HTTP/1.1 200 OK"; },
                                  std::chrono::milliseconds(100)))
        << head;
  }
  EXPECT_TRUE(apiShowsAll({"screen-1", "screen-2"}));
  for (int fd : streams) EXPECT_NE(ReadUntil(fd, "screen-2").find("screen-2"), std::string::npos);
  for (int fd : streams) close(fd);
  for (int fd : idle) close(fd);
}

TEST_F(MonitorWebLimits, AHeadThatNeverEndsEndsTheConnectionAndCostsLittleMemory) {
  // Endless header lines, a head sent a byte at a time, and no head at all: each is cut
  // off, long before the sender's bound.
  const int idle = Connect();
  ASSERT_GE(idle, 0);
  const int fd = Connect();
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(SendAll(fd, "GET /api/screens HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
  const std::string line = "X-Pad: " + std::string(8000, 'a') + "\r\n";
  size_t sent = 0;
  for (int i = 0; i < 4000 && SendAll(fd, line); ++i) sent += line.size();
  EXPECT_LT(sent, 16u << 20) << "the monitor read 32 MB of header";
  EXPECT_TRUE(Closed(fd));
  close(fd);
  const long rssKb = cltest::ResidentKb(child.pid);
  EXPECT_GT(rssKb, 0);
  EXPECT_LT(rssKb, 64 * 1024);

  const int slow = Connect();
  ASSERT_GE(slow, 0);
  const std::string head = "GET /api/screens HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + std::string(200, 'b');
  size_t at = 0;
  for (; at < head.size() && SendAll(slow, head.substr(at, 1)); ++at) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_LT(at, head.size()) << "a head of 10 s was waited for";
  close(slow);
  EXPECT_TRUE(Closed(idle));
  close(idle);

  send(ReportOf("after", 3), sender);
  EXPECT_TRUE(apiShowsAll({"after"}));
}

TEST_F(MonitorWebLimits, OnLoopbackOnlyLoopbackHostsAndOnlyGet) {
  struct Case {
    std::string head, status;
  } cases[] = {
      {"GET /api/screens HTTP/1.1\r\nHost: 127.0.0.1:18080\r\n\r\n", "HTTP/1.1 200 OK"},
      {"GET /api/screens HTTP/1.1\r\nHost: localhost:18080\r\n\r\n", "HTTP/1.1 200 OK"},
      {"GET /api/screens HTTP/1.1\r\nHost: evil.example\r\n\r\n", "HTTP/1.1 421 Misdirected Request"},
      {"GET / HTTP/1.1\r\nHost: evil.example:18080\r\n\r\n", "HTTP/1.1 421 Misdirected Request"},
      {"GET /events HTTP/1.1\r\nHost: 127.0.0.1.evil.example\r\n\r\n", "HTTP/1.1 421 Misdirected Request"},
      {"POST /api/screens HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100\r\n\r\n",
       "HTTP/1.1 405 Method Not Allowed"},
      {"GET /nothing HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "HTTP/1.1 404 Not Found"},
  };
  for (const Case& c : cases) EXPECT_EQ(StatusOf(c.head), c.status) << c.head;
}

TEST_F(MonitorWebLimits, ASecondMonitorOnThePortEndsWithStatusTwoAndSaysWhy) {
  cltest::SpawnOptions second;
  second.stderrPath = dir.path() + "/second-stderr";
  std::vector<std::string> command = Command();
  command.insert(command.end(), {"--seconds", "2"});
  EXPECT_EQ(cltest::Run(command, second), 2);
  EXPECT_EQ(cltest::ReadFile(second.stderrPath),
            "colourlink-monitor: cannot serve the web page on 127.0.0.1:18080 (the port is in use, perhaps by another "
            "monitor)\n");
  EXPECT_EQ(StatusOf("GET /api/screens HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"), "HTTP/1.1 200 OK");
}

// Off loopback the page asks for its password (here on every address of the test's
// namespace); on loopback it stays open, the password given or not.
TEST_F(MonitorWebLimits, OffLoopbackThePageAsksForItsPassword) {
  const std::string file = dir.path() + "/password";
  {
    std::ofstream out(file);
    out << "s3cret\n";
  }
  ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
  constexpr int kOpenPort = 18081;
  cltest::SpawnOptions o;
  o.stdoutPath = dir.path() + "/open-stdout";
  o.stderrPath = dir.path() + "/open-stderr";
  const cltest::Child open = cltest::Spawn({cltest::ProgramPath("colourlink-monitor"), "--group", "239.255.76.67",
                                            "--port", "20290", "--http", "0.0.0.0:" + std::to_string(kOpenPort),
                                            "--http-password", file},
                                           o);
  ASSERT_GT(open.pid, 0);
  ASSERT_TRUE(cltest::WaitForText(o.stdoutPath, "web page on http://0.0.0.0:", kWaitMs)) << cltest::ReadFile(o.stderrPath);
  // "any:s3cret" and "any:wrong" in base64.
  struct Case {
    std::string authorization, status;
  } cases[] = {
      {"", "HTTP/1.1 401 Unauthorized"},
      {"Authorization: Basic YW55Ondyb25n\r\n", "HTTP/1.1 401 Unauthorized"},
      {"Authorization: Basic YW55OnMzY3JldA==\r\n", "HTTP/1.1 200 OK"},
  };
  for (const Case& c : cases) {
    for (const char* path : {"/", "/api/screens"}) {
      const std::string head = std::string("GET ") + path + " HTTP/1.1\r\nHost: 10.0.0.1\r\n" + c.authorization + "\r\n";
      EXPECT_EQ(StatusOf(head, kOpenPort), c.status) << head;
    }
  }
  const int fd = Connect(kOpenPort);
  ASSERT_GE(fd, 0);
  SendAll(fd, "GET /events HTTP/1.1\r\nHost: 10.0.0.1\r\n\r\n");
  const std::string reply = ReadUntil(fd, "\r\n\r\n");
  close(fd);
  EXPECT_EQ(reply.rfind("HTTP/1.1 401", 0), 0u) << reply;
  EXPECT_NE(reply.find("WWW-Authenticate: Basic realm=\"colourlink-monitor\""), std::string::npos) << reply;
  cltest::Stop(open.pid);
  // The fixture's monitor serves loopback: open without a password.
  EXPECT_EQ(StatusOf("GET /api/screens HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"), "HTTP/1.1 200 OK");
}

// One source sending a thousand names is held to its share: a few dozen at once and ten a
// second after that (sending them takes well under the 45 s that would let half through).
TEST_F(MonitorWebLimits, OneSourceIsHeldToItsShareOfReports) {
  for (int i = 0; i < 1000; ++i) send(ReportOf("one-" + std::to_string(i), 0), sender);
  cltest::UdpPeer other{cltest::SenderOn("127.0.0.1")};
  send(ReportOf("other", 1), other);
  ASSERT_TRUE(apiShowsAll({"other", "one-0"}));
  int taken = 0;
  const json doc = screens();
  ASSERT_TRUE(doc.is_object());
  for (const auto& s : doc["instances"]) taken += s["name"].get<std::string>().rfind("one-", 0) == 0;
  EXPECT_LT(taken, 500);
}

// 10,000 forged names from 50 sources while five screens report as instances do: every
// screen stays in the table and on the terminal.
TEST_F(MonitorWebLimits, AFloodOfForgedNamesLeavesEveryRealScreen) {
  std::vector<std::unique_ptr<cltest::UdpPeer>> real, flood;
  std::vector<std::string> names;
  for (int i = 0; i < 5; ++i) {
    real.push_back(std::make_unique<cltest::UdpPeer>(cltest::SenderOn("127.0.0.1")));
    names.push_back("real-" + std::to_string(i));
  }
  for (int i = 0; i < 50; ++i) flood.push_back(std::make_unique<cltest::UdpPeer>(cltest::SenderOn("127.0.0.1")));
  auto reportReal = [&] {
    for (size_t i = 0; i < real.size(); ++i) send(ReportOf(names[i], 10), *real[i]);
  };
  for (int round = 0; round < 3; ++round) {
    reportReal();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  ASSERT_TRUE(apiShowsAll(names));
  for (int batch = 0; batch < 20; ++batch) {
    for (int n = 0; n < 500; ++n) {
      const int i = batch * 500 + n;
      send(ReportOf("!" + std::to_string(i), 0), *flood[static_cast<size_t>(i) % flood.size()]);
    }
    if (batch % 4 == 3) reportReal();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  reportReal();
  const json doc = screens();
  ASSERT_TRUE(doc.is_object());
  for (const std::string& name : names) {
    bool found = false;
    for (const auto& s : doc["instances"]) found |= s["name"] == name;
    EXPECT_TRUE(found) << name;
  }
  // The next block on the terminal lists them among its rows.
  const std::string stdoutPath = options.stdoutPath;
  EXPECT_TRUE(cltest::PollUntil(kWaitMs, [&] {
    const std::string out = cltest::ReadFile(stdoutPath);
    const size_t block = out.rfind("\nscreens: ");
    if (block == std::string::npos) return false;
    const std::string last = out.substr(block);
    for (const std::string& name : names) {
      if (last.find(" " + name + " ") == std::string::npos) return false;
    }
    return true;
  }, std::chrono::milliseconds(100)));
}

// A report crafted by hand (an instance cleans its own texts) whose name and detail hold
// terminal controls, shown by the monitor on a real terminal: tmux, read back as the screen
// shows it.
TEST(MonitorTerminal, ControlsInAReportShowAsTextOnATerminal) {
  cltest::TempDir dir;
  const std::string socketPath = dir.path() + "/tmux";
  auto tmux = [&](std::vector<std::string> args, const std::string& out = "") {
    args.insert(args.begin(), {"tmux", "-S", socketPath, "-f", "/dev/null"});
    cltest::SpawnOptions o;
    o.stdoutPath = out;
    o.env = {"TERM=xterm-256color"};
    return cltest::Run(args, o);
  };
  const std::string monitor = cltest::ProgramPath("colourlink-monitor") + " --group 239.255.76.67 --port 20290";
  ASSERT_EQ(tmux({"new-session", "-d", "-x", "250", "-y", "60", monitor}), 0);
  const std::string pidPath = dir.path() + "/pid";
  ASSERT_EQ(tmux({"display-message", "-p", "#{pid}"}, pidPath), 0);
  const pid_t server = static_cast<pid_t>(std::atoi(cltest::ReadFile(pidPath).c_str()));
  ASSERT_GT(server, 0);
  struct Ended {
    pid_t pid;
    ~Ended() { cltest::Stop(pid); }
  } ended{server};
  const std::string screenPath = dir.path() + "/screen";
  auto screen = [&] {
    tmux({"capture-pane", "-p", "-t", "0"}, screenPath);
    return cltest::ReadFile(screenPath);
  };
  ASSERT_TRUE(cltest::PollUntil(kWaitMs, [&] { return screen().find("listening on") != std::string::npos; }));

  json doc = json::parse(clstatus::EncodeReport(ReportOf("x", 5)));
  doc["name"] = "\x1b[2J\x1b]2;retitled\x07" "evil\rflag: forged";
  doc["detail"] = "\x1b[31mred\xC2\x9B" "0m\n";
  const std::string datagram = doc.dump();
  cltest::UdpPeer sender{cltest::SenderOn("127.0.0.1")};
  ASSERT_TRUE(sender.send(clstatus::kDefaultStatusGroup, clstatus::kDefaultStatusPort,
                          reinterpret_cast<const unsigned char*>(datagram.data()), datagram.size()));
  std::string shown;
  ASSERT_TRUE(cltest::PollUntil(kWaitMs, [&] {
    shown = screen();
    return shown.find("(") != std::string::npos && shown.find("[31mred0m") != std::string::npos;
  }, std::chrono::milliseconds(100))) << shown;
  // Nothing was cleared, no line was overwritten, no title was set.
  EXPECT_NE(shown.find("listening on 239.255.76.67:20290"), std::string::npos) << shown;
  EXPECT_NE(shown.find("[2J]2;retitledevilflag: forged"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("\nflag: forged"), std::string::npos) << shown;
  const std::string titlePath = dir.path() + "/title";
  tmux({"display-message", "-p", "#{pane_title}"}, titlePath);
  EXPECT_EQ(cltest::ReadFile(titlePath).find("retitled"), std::string::npos);
}

}  // namespace
