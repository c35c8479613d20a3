// colourlink-monitor --http in a private network namespace: reports sent by the test to the
// status group, read back from the terminal table, /api/screens, the event stream and a
// real browser; and clients that misbehave while the table goes on.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>
#include <vector>

#include "instance.h"
#include "networkPacket.h"
#include "process.h"
#include "programs.h"
#include "statusReport.h"
#include "text.h"
#include "udp_peer.h"
#include "waiting.h"

namespace {

using nlohmann::json;

// The port can be fixed because the network namespace is private. SetUp waits for a text that
// spells out 18080, so a change here needs one there.
constexpr int kHttpPort = 18080;
// Generous: Chromium starts slowly on a loaded machine of 2 cores; a wait ends as soon as its
// condition holds.
constexpr int kWaitMs = 120000;

// Green and blue stay at 40 and 60, so red alone tells one colour from another: red 200 is shown
// as #c8283c, red 10 as #0a283c.
clstatus::Report ReportOf(const std::string& name, bool server, int port, int red) {
  clstatus::Report r;
  r.name = name;
  r.server = server;
  r.group = "239.255.76.67";
  r.port = port;
  r.state = server ? clstatus::State::sending : clstatus::State::following;
  r.hasColour = true;
  r.red = red;
  r.green = 40;
  r.blue = 60;
  r.framesPerSecond = 60;
  r.recordsPerSecond = 60;
  return r;
}

// A TCP connection to the monitor's page, or -1.
int Connect() { return cltest::ConnectLoopback(kHttpPort); }

class MonitorWeb : public testing::Test {
 protected:
  // The monitor's output goes to files, because output() reads the terminal table back from there.
  // A failed assertion here keeps the test body from running.
  void SetUp() override {
    ASSERT_TRUE(sender.ok()) << sender.error();
    cltest::SpawnOptions options;
    options.stdoutPath = dir.path() + "/stdout";
    options.stderrPath = dir.path() + "/stderr";
    options.workDir = dir.path();
    child = cltest::Spawn({cltest::ProgramPath("colourlink-monitor"), "--group", "239.255.76.67", "--port", "20290",
                           "--http", std::to_string(kHttpPort)},
                          options);
    ASSERT_GT(child.pid, 0);
    // The tests connect as soon as SetUp returns, so it returns only once the monitor has
    // announced its page. On failure the monitor's stderr is shown.
    ASSERT_TRUE(cltest::WaitForText(options.stdoutPath, "web page on http://127.0.0.1:18080/", kWaitMs))
        << cltest::ReadFile(options.stderrPath);
  }
  // This runs before the fixture's members are destroyed, so the child is stopped while its
  // working directory still exists.
  void TearDown() override { cltest::Stop(child.pid); }

  void send(const clstatus::Report& report) {
    const std::string d = clstatus::EncodeReport(report);
    ASSERT_TRUE(sender.send(clstatus::kDefaultStatusGroup, clstatus::kDefaultStatusPort,
                            reinterpret_cast<const unsigned char*>(d.data()), d.size()));
  }
  std::string output() const { return cltest::ReadFile(dir.path() + "/stdout"); }
  // A colour record from the test's address to the group the monitor listens to.
  void record() {
    ASSERT_TRUE(sender.send("239.255.76.67", 20290, clrecord::EncodeRecord({10, 40, 60, 0})));
  }

  // The instances of /api/screens; null when it does not answer.
  json screens() {
    // No answer or a status other than 200 gives null, and a body that does not parse gives a
    // discarded value instead of an exception. Neither is an object, so callers test is_object()
    // before they look inside.
    httplib::Client client("127.0.0.1", kHttpPort);
    // This limit on one read keeps a stuck request from using up the whole wait of apiShows.
    client.set_read_timeout(5, 0);
    auto res = client.Get("/api/screens");
    if (!res || res->status != 200) return nullptr;
    return json::parse(res->body, nullptr, false);
  }
  // Waits until /api/screens shows `name` with the colour `colour`.
  bool apiShows(const std::string& name, const std::string& colour) {
    // A datagram is sent without any acknowledgement, so the page is asked again until the report
    // has arrived. Name and colour must match in the same instance; a failed request counts as not
    // yet.
    return cltest::PollUntil(kWaitMs, [&] {
      const json doc = screens();
      if (!doc.is_object()) return false;
      for (const auto& s : doc["instances"]) {
        if (s["name"] == name && s["colour"] == colour) return true;
      }
      return false;
    }, std::chrono::milliseconds(50));
  }

  cltest::TempDir dir;
  cltest::Child child;
  cltest::UdpPeer sender{cltest::SenderOn("127.0.0.1")};
};

TEST_F(MonitorWeb, ApiAndTableShowTheReportsAndTheEventsFollowThem) {
  // The server's report is believed while its records come from its address.
  const std::string mismatch = "screen-3 listens on 239.255.76.67:20291; the server sends to 239.255.76.67:20290";
  json doc;
  ASSERT_TRUE(cltest::PollUntil(kWaitMs, [&] {
    record();
    send(ReportOf("server", true, 20290, 200));
    send(ReportOf("screen-3", false, 20291, 0));
    doc = screens();
    return doc.is_object() && doc["instances"].size() == 2 && doc["instances"][1]["colour"] == "#c8283c" &&
           doc["instances"][0]["flags"].size() == 1 && doc["instances"][0]["flags"][0] == mismatch;
  }, std::chrono::milliseconds(200))) << doc.dump(1);
  EXPECT_EQ(doc["instances"][0]["name"], "screen-3");
  ASSERT_TRUE(cltest::PollUntil(kWaitMs, [&] {
    record();
    return output().find("flag: " + mismatch) != std::string::npos;
  }, std::chrono::milliseconds(200)));

  // An open stream carries a change as an event.
  httplib::Client client("127.0.0.1", kHttpPort);
  client.set_read_timeout(10, 0);
  std::string got;
  bool sentChange = false;
  auto res = client.Get("/events", [&](const char* data, size_t length) {
    got.append(data, length);
    if (!sentChange && got.find("\n\n") != std::string::npos) {
      send(ReportOf("server", true, 20290, 17));
      sentChange = true;
    }
    return got.find("#112" "83c") == std::string::npos && got.size() < 1000000;
  });
  EXPECT_EQ(got.rfind("data: {", 0), 0u) << got.substr(0, 200);
  EXPECT_NE(got.find("\"colour\":\"#11283c\""), std::string::npos) << got.substr(0, 400);
}

TEST_F(MonitorWeb, RefusesAnOversizedHeaderAndGoesOn) {
  const int fd = Connect();
  ASSERT_GE(fd, 0);
  const std::string request = "GET /api/screens HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(20000, 'a') + "\r\n\r\n";
  (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  char reply[64] = {};
  timeval wait{10, 0};
  // The wait ends after 10 s with n at -1; a connection closed by the monitor gives 0 or an error.
  // None of these has a status line to check.
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  // One byte is left out so that the zeroed buffer stays terminated when it becomes a string.
  const ssize_t n = recv(fd, reply, sizeof reply - 1, 0);
  close(fd);
  // Either an error status or a closed connection; never the data.
  if (n > 0) {
    EXPECT_EQ(std::string(reply).rfind("HTTP/1.1 4", 0), 0u) << reply;
  }
  // A fresh report shown through a new connection proves that both the reporting and the page
  // outlived the refusal.
  send(ReportOf("after", false, 20290, 1));
  EXPECT_TRUE(apiShows("after", "#01283c"));
}

TEST_F(MonitorWeb, IdleConnectionsAndAClientThatReadsNothingDoNotStopTheTable) {
  std::vector<int> idle;
  // Attempts that fail are left out instead of failing the test; more than 100 of the 300 must be
  // held open for the load to count.
  for (int i = 0; i < 300; ++i) {
    const int fd = Connect();
    if (fd >= 0) idle.push_back(fd);
  }
  EXPECT_GT(idle.size(), 100u);
  // A stream whose reader never reads, behind the smallest buffer the system allows.
  const int stalled = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The kernel raises 1 to its own minimum. It is set before connect() because the receive window
  // is first offered during the handshake.
  const int small = 1;
  setsockopt(stalled, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(kHttpPort);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(stalled, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  const std::string request = "GET /events HTTP/1.1\r\nHost: x\r\n\r\n";
  ASSERT_EQ(::send(stalled, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));

  // Long names make each event large, so the stalled stream fills its buffers.
  for (int i = 0; i < 30; ++i) {
    // The index makes the names differ, so the reports become 30 rows and not one row updated 30
    // times.
    clstatus::Report r = ReportOf(std::string(60, 'n') + std::to_string(i), false, 20290, i);
    r.detail = std::string(150, 'd');
    send(r);
  }
  send(ReportOf("late-screen", false, 20290, 5));
  // This reads the terminal table and not the page, because the idle connections may still keep
  // the page from answering.
  EXPECT_TRUE(cltest::PollUntil(kWaitMs, [&] { return output().find(" late-screen ") != std::string::npos; }))
      << output().substr(0, 2000);
  for (int fd : idle) close(fd);
  close(stalled);
  // And the page answers again once they are gone.
  EXPECT_TRUE(apiShows("late-screen", "#05283c"));
}

// Chromium driven over its DevTools pipe (fd 3 in, fd 4 out, messages ended by NUL): the
// page in a 360-pixel viewport, read from its live DOM.
class Browser {
 public:
  explicit Browser(const std::string& profile) {
    int toBrowser[2], fromBrowser[2];
    // If a pipe cannot be made, pid_ stays -1 and ok() reports false.
    if (pipe2(toBrowser, O_CLOEXEC) != 0 || pipe2(fromBrowser, O_CLOEXEC) != 0) return;
    pid_ = cltest::ForkChild();
    if (pid_ == 0) {
      // The copies made by dup2 lack the close-on-exec flag, so they stay open in Chromium while
      // the original pipe ends close at execvp.
      dup2(toBrowser[0], 3);
      dup2(fromBrowser[1], 4);
      const int devnull = open("/dev/null", O_WRONLY);
      dup2(devnull, 1);
      dup2(devnull, 2);
      std::vector<std::string> args = {"chromium", "--headless", "--disable-gpu", "--disable-quic",
                                       "--no-first-run", "--disable-background-networking",
                                       "--disable-component-update", "--disable-sync",
                                       "--remote-debugging-pipe", "--user-data-dir=" + profile};
      // Chromium refuses to start as root with its sandbox on, as happens when the tests run as
      // root in a container.
      if (geteuid() == 0) args.push_back("--no-sandbox");
      std::vector<char*> argv;
      // The pointers lead into the strings of args, so args must not change between here and
      // execvp.
      for (auto& a : args) argv.push_back(&a[0]);
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      // Reached only when execvp fails. _exit skips the exit handlers and buffered output that the
      // child inherited from the test program. The parent still sees ok() as true, since that
      // tells only that the fork worked.
      _exit(127);
    }
    // The parent drops the child's ends. If it kept the writing end of the second pipe, read()
    // would not see the end of the stream when Chromium exits.
    close(toBrowser[0]);
    close(fromBrowser[1]);
    in_ = toBrowser[1];
    out_ = fromBrowser[0];
  }
  ~Browser() {
    if (in_ >= 0) close(in_);
    if (out_ >= 0) close(out_);
    cltest::Stop(pid_, 5000);
  }
  bool ok() const { return pid_ > 0; }

  // Sends one command and returns its result (null on error or after kWaitMs).
  json call(const std::string& method, json params = json::object(), const std::string& session = "") {
    // A new number for each command lets the loop below pick its reply out from events and from
    // late replies to earlier commands.
    json message = {{"id", ++id_}, {"method", method}, {"params", std::move(params)}};
    if (!session.empty()) message["sessionId"] = session;
    const std::string text = message.dump() + '\0';
    if (write(in_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return nullptr;
    for (;;) {
      // A read may bring part of a message or several at once. What follows the first NUL stays in
      // buffer_, also for the next call.
      const size_t end = buffer_.find('\0');
      if (end == std::string::npos) {
        char chunk[65536];
        // The time is counted afresh for each read, so messages that keep coming extend the wait.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        if (!cltest::PollUntil(kWaitMs, [&] {
              pollfd p{out_, POLLIN, 0};
              return poll(&p, 1, 0) > 0;
            }) ||
            std::chrono::steady_clock::now() > deadline) {
          return nullptr;
        }
        const ssize_t n = read(out_, chunk, sizeof chunk);
        if (n <= 0) return nullptr;
        buffer_.append(chunk, static_cast<size_t>(n));
        continue;
      }
      const json reply = json::parse(buffer_.substr(0, end), nullptr, false);
      buffer_.erase(0, end + 1);
      // Events carry no id and get -1, which cannot match because the numbers start at 1. Text
      // that is not JSON is no object and is passed over as well.
      if (reply.is_object() && reply.value("id", -1) == id_) {
        return reply.contains("result") ? reply["result"] : json(nullptr);
      }
    }
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  int id_ = 0;
  std::string buffer_;
};

TEST_F(MonitorWeb, PageInABrowserShowsEachScreenInItsColourAndFollowsIt) {
  cltest::TempDir profile;
  Browser browser(profile.path());
  ASSERT_TRUE(browser.ok());
  send(ReportOf("server", true, 20290, 200));
  send(ReportOf("screen-1", false, 20290, 200));
  clstatus::Report light = ReportOf("screen-light", false, 20290, 250);
  light.green = light.blue = 250;
  send(light);
  // Markup in a report is text on the page, in the snapshot inside the page as in the stream.
  clstatus::Report markup = ReportOf("<!--<script>", false, 20290, 200);
  markup.detail = "</script><!-- <b>&amp;";
  send(markup);
  ASSERT_TRUE(apiShows("screen-1", "#c8283c"));
  ASSERT_TRUE(apiShows("screen-light", "#fafafa"));
  ASSERT_TRUE(apiShows("<!--<script>", "#c8283c"));

  const json target = browser.call("Target.createTarget", {{"url", "about:blank"}});
  ASSERT_TRUE(target.is_object()) << "chromium did not answer on its DevTools pipe";
  const json attached = browser.call("Target.attachToTarget", {{"targetId", target["targetId"]}, {"flatten", true}});
  const std::string session = attached["sessionId"];
  browser.call("Emulation.setDeviceMetricsOverride",
               {{"width", 360}, {"height", 640}, {"deviceScaleFactor", 1}, {"mobile", true}}, session);
  browser.call("Page.enable", json::object(), session);
  browser.call("Page.navigate", {{"url", "http://127.0.0.1:" + std::to_string(kHttpPort) + "/"}}, session);

  // The tiles as the page drew them: name, colour data, the painted background; and
  // the page's width.
  const std::string probe =
      "JSON.stringify({width: document.scrollingElement ? document.scrollingElement.scrollWidth : 0, "
      "view: window.innerWidth, tiles: Array.from(document.querySelectorAll('.tile')).map(t => "
      "[t.dataset.name, t.dataset.colour, getComputedStyle(t).backgroundColor, getComputedStyle(t).color]), "
      "first: (function (r) { return r ? [Math.round(r.left), Math.round(r.top)] : null; })("
      "document.querySelector('.tile') && document.querySelector('.tile').getBoundingClientRect())})";
  auto read = [&] {
    const json r = browser.call("Runtime.evaluate", {{"expression", probe}, {"returnByValue", true}}, session);
    if (!r.is_object() || !r.contains("result") || !r["result"]["value"].is_string()) return json(nullptr);
    return json::parse(r["result"]["value"].get<std::string>(), nullptr, false);
  };
  auto shows = [&](const std::string& name, const std::string& colour, const std::string& painted) {
    return cltest::PollUntil(kWaitMs, [&] {
      const json page = read();
      if (!page.is_object()) return false;
      for (const auto& t : page["tiles"]) {
        if (t[0] == name && t[1] == colour && t[2] == painted) return true;
      }
      return false;
    }, std::chrono::milliseconds(100));
  };
  EXPECT_TRUE(shows("screen-1", "#c8283c", "rgb(200, 40, 60)")) << read().dump();
  EXPECT_TRUE(shows("server", "#c8283c", "rgb(200, 40, 60)")) << read().dump();
  EXPECT_TRUE(shows("screen-light", "#fafafa", "rgb(250, 250, 250)")) << read().dump();
  EXPECT_TRUE(shows("<!--<script>", "#c8283c", "rgb(200, 40, 60)")) << read().dump();
  // Text that reads on its tile: light on a dark colour, dark on a light one.
  const json drawn = read();
  ASSERT_EQ(drawn["tiles"].size(), 4u) << drawn.dump();
  for (const auto& t : drawn["tiles"]) {
    EXPECT_EQ(t[3], t[0] == "screen-light" ? "rgb(17, 17, 17)" : "rgb(255, 255, 255)") << t.dump();
  }
  const json tileText = browser.call("Runtime.evaluate",
                                 {{"expression", "Array.from(document.querySelectorAll('.tile')).map(t => t.textContent)"
                                                 ".join('|')"},
                                  {"returnByValue", true}},
                                 session);
  EXPECT_NE(tileText.dump().find("following (</script><!-- <b>&amp;)"), std::string::npos) << tileText.dump();

  // The colour changes while the page stays open: the tiles follow through the stream.
  send(ReportOf("server", true, 20290, 10));
  send(ReportOf("screen-1", false, 20290, 10));
  markup.red = 10;
  send(markup);
  EXPECT_TRUE(shows("screen-1", "#0a283c", "rgb(10, 40, 60)")) << read().dump();
  EXPECT_TRUE(shows("<!--<script>", "#0a283c", "rgb(10, 40, 60)")) << read().dump();

  const json page = read();
  EXPECT_EQ(page["view"], 360);
  EXPECT_LE(page["width"].get<int>(), 360) << page.dump();

  // A pixel of the rendered page, inside the first tile's padding, is the screen's colour.
  ASSERT_TRUE(page["first"].is_array()) << page.dump();
  const json shot = browser.call(
      "Page.captureScreenshot",
      {{"format", "png"},
       {"clip", {{"x", page["first"][0].get<int>() + 4}, {"y", page["first"][1].get<int>() + 4}, {"width", 1}, {"height", 1}, {"scale", 1}}}},
      session);
  ASSERT_TRUE(shot.is_object());
  const std::string png = profile.write("pixel.b64", shot["data"].get<std::string>());
  const std::string text = profile.path() + "/pixel.txt";
  ASSERT_EQ(cltest::Run({"sh", "-c", "base64 -d " + png + " | convert png:- -format '%[pixel:p{0,0}]' info:- > " + text}),
            0);
  EXPECT_EQ(cltest::ReadFile(text), "srgb(10,40,60)") << page.dump();

  // The monitor gone, the open page no longer looks healthy: it dims and says so.
  const std::string lost =
      "JSON.stringify([document.body.dataset.lost || '', getComputedStyle(document.getElementById('lost')).display, "
      "document.getElementById('lost').textContent, getComputedStyle(document.getElementById('tiles')).opacity])";
  auto lostNow = [&] {
    const json r = browser.call("Runtime.evaluate", {{"expression", lost}, {"returnByValue", true}}, session);
    if (!r.is_object() || !r.contains("result") || !r["result"]["value"].is_string()) return json(nullptr);
    return json::parse(r["result"]["value"].get<std::string>(), nullptr, false);
  };
  EXPECT_EQ(lostNow()[1], "none");
  cltest::Stop(child.pid);
  child.pid = -1;
  EXPECT_TRUE(cltest::PollUntil(kWaitMs, [&] {
    const json l = lostNow();
    return l.is_array() && l[0] == "1";
  }, std::chrono::milliseconds(100))) << lostNow().dump();
  const json l = lostNow();
  EXPECT_EQ(l[1], "block");
  EXPECT_EQ(l[2].get<std::string>().rfind("the monitor cannot be reached", 0), 0u) << l.dump();
  EXPECT_LT(std::stod(l[3].get<std::string>()), 0.5);
}

}  // namespace

namespace {

// The real programs: a server and three clients reporting, one of them configured for
// another port, then one of them ended.
TEST_F(MonitorWeb, RealInstancesReportAndTheOneEndedIsFlaggedAfterItsSilence) {
  auto start = [](const std::string& name, bool server, int port) {
    return std::make_unique<cltest::Instance>(
        std::vector<std::string>{"--status", "--name", name, "--fps", "60"},
        std::vector<std::pair<std::string, std::string>>{{cltest::kRolePath, cltest::RoleFile(server)},
                                                         {cltest::kNetworkPath, cltest::NetworkFile("239.255.76.67", port)}});
  };
  auto server = start("server", true, 20290);
  auto screen1 = start("screen-1", false, 20290);
  auto screen2 = start("screen-2", false, 20290);
  auto screen3 = start("screen-3", false, 20291);
  for (auto* i : {server.get(), screen1.get(), screen2.get(), screen3.get()}) ASSERT_TRUE(i->ok()) << i->error();

  auto stateOf = [](const json& doc, const std::string& name) {
    for (const auto& s : doc["instances"]) {
      if (s["name"] == name) return s["state"].get<std::string>();
    }
    return std::string();
  };
  json doc;
  EXPECT_TRUE(cltest::PollUntil(kWaitMs * 2, [&] {
    doc = screens();
    return doc.is_object() && doc["instances"].size() == 4 && stateOf(doc, "server") == "sending" &&
           stateOf(doc, "screen-1") == "following" && stateOf(doc, "screen-2") == "following" &&
           stateOf(doc, "screen-3") == "never-received";
  }, std::chrono::milliseconds(200))) << doc.dump(1);
  const std::string mismatch = "screen-3 listens on 239.255.76.67:20291; the server sends to 239.255.76.67:20290";
  EXPECT_NE(doc.dump().find(mismatch), std::string::npos) << doc.dump(1);
  EXPECT_TRUE(cltest::PollUntil(kWaitMs, [&] { return output().find("flag: " + mismatch) != std::string::npos; }));

  // Killed, it sends nothing more: its silence is flagged and the API says so.
  ASSERT_EQ(kill(screen2->pid(), SIGKILL), 0);
  screen2->waitForExit(kWaitMs);
  EXPECT_TRUE(cltest::PollUntil(kWaitMs * 2, [&] {
    doc = screens();
    return doc.dump().find("screen-2 not heard for 3 s") != std::string::npos;
  }, std::chrono::milliseconds(100))) << doc.dump(1);
  EXPECT_EQ(stateOf(doc, "screen-1"), "following");
  EXPECT_EQ(stateOf(doc, "screen-2"), "not-heard");
  for (const auto& s : doc["instances"]) {
    if (s["name"] == "screen-2") EXPECT_GE(s["silent"].get<double>(), 3.0) << s.dump();
  }

  // Stopped cleanly (a stop signal), it says so at once.
  screen1.reset();
  EXPECT_TRUE(cltest::PollUntil(kWaitMs, [&] {
    doc = screens();
    return stateOf(doc, "screen-1") == "stopped" && doc.dump().find("\"screen-1 stopped\"") != std::string::npos;
  }, std::chrono::milliseconds(100))) << doc.dump(1);
}

}  // namespace
