// The monitor under the abuse a hostile network can send its page, and its cost per screen.
//
// Page: the answer time of /api/screens (connect to whole answer) and the monitor's peak
// memory, quiet and then with 200 open pages, 2000 idle connections, 32 slowloris
// connections and one sending endless header lines, all at once, while 100 screens report.
// CPU: the monitor's CPU time for 100 screens reporting 5 times a second, against a
// listener of 20 lines on the same group (recvfrom until killed), and against Debian's
// oscdump given the same datagrams as OSC messages on a port of its own, and, when given,
// against the monitor of an earlier build (both serving their page); all at once, in rounds.
//
//   bench_monitor --program=colourlink-monitor=PATH [--program=baseline-monitor=PATH] [--rounds=N]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "interval.h"
#include "netns_guard.h"
#include "process.h"
#include "programs.h"
#include "results.h"
#include "statusReport.h"
#include "udp_peer.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kHttpPort = 18080;
constexpr int kScreens = 100;
constexpr int kOscPort = 20310;

int Connect() { return cltest::ConnectLoopback(kHttpPort); }

// Milliseconds from connect to the whole answer of /api/screens; -1 when it failed.
double AnswerMs() {
  const auto start = Clock::now();
  const int fd = Connect();
  if (fd < 0) return -1;
  timeval wait{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  const std::string head = "GET /api/screens HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  std::string got;
  if (::send(fd, head.data(), head.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(head.size())) {
    char chunk[65536];
    for (;;) {
      const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      got.append(chunk, static_cast<size_t>(n));
    }
  }
  close(fd);
  if (got.rfind("HTTP/1.1 200", 0) != 0 || got.find("\"instances\"") == std::string::npos) return -1;
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// CPU time on the scheduler's clock (nanoseconds), finer than the tick counts of /proc/PID/stat.
double CpuSeconds(pid_t pid) {
  return std::atof(cltest::ReadFile("/proc/" + std::to_string(pid) + "/schedstat").c_str()) / 1e9;
}

long PeakKb(pid_t pid) {
  FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
  if (!f) return -1;
  char line[256];
  long kb = -1;
  while (std::fgets(line, sizeof line, f)) {
    if (std::strncmp(line, "VmHWM:", 6) == 0) kb = std::atol(line + 6);
  }
  std::fclose(f);
  return kb;
}

// 100 screens reporting 5 times a second (and the same as OSC messages), until stopped.
class Screens {
 public:
  Screens() {
    for (int i = 0; i < kScreens; ++i) peers_.push_back(std::make_unique<cltest::UdpPeer>(cltest::SenderOn("127.0.0.1")));
    thread_ = std::thread([this] { run(); });
  }
  ~Screens() {
    stop_ = true;
    thread_.join();
  }

 private:
  void run() {
    for (int tick = 0; !stop_ && tick < 20 * 60 * 5; ++tick) {
      for (int i = 0; i < kScreens; ++i) {
        clstatus::Report r;
        r.name = "screen-" + std::to_string(i);
        r.group = "239.255.76.67";
        r.port = 20290;
        r.state = clstatus::State::following;
        r.hasColour = true;
        r.red = tick % 256;
        r.framesPerSecond = 60;
        r.programVersion = "1.4.0";
        r.platform = "linux-x86_64";
        r.address = "127.0.0.1";
        const std::string d = clstatus::EncodeReport(r);
        peers_[i]->send(clstatus::kDefaultStatusGroup, clstatus::kDefaultStatusPort,
                        reinterpret_cast<const unsigned char*>(d.data()), d.size());
        // The same text as an OSC message "/status ,s" (strings padded to 4 bytes).
        std::string osc("/status\0,s\0\0", 12);
        osc += d;
        osc.append(4 - d.size() % 4, '\0');
        peers_[i]->send(clstatus::kDefaultStatusGroup, kOscPort, reinterpret_cast<const unsigned char*>(osc.data()),
                        osc.size());
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  }
  std::vector<std::unique_ptr<cltest::UdpPeer>> peers_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Every abuse at once, from one thread, for as long as it lives (at most ten minutes).
// Connections open without waiting (a full backlog must not stall the others), send their
// head once connected, and open again a second after the monitor ends them (as a page's
// event stream tries again after its retry time; a flood of connections as fast as the
// system takes them is another attack, one for the system's own limits).
class Abuse {
 public:
  Abuse() { thread_ = std::thread([this] { run(); }); }
  ~Abuse() {
    stop_ = true;
    thread_.join();
  }
  // Connections opened and ended by the monitor, by kind (page, idle, slow, endless).
  std::atomic<long> opened[4] = {}, ended[4] = {};

 private:
  enum Kind { kPage, kIdle, kSlow, kEndless };
  struct Conn {
    int fd = -1;
    Kind kind;
    bool connected = false;
    Clock::time_point closedAt{};
  };
  void open(Conn& c) {
    c.fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(kHttpPort);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    c.connected = false;
    if (c.fd >= 0 && connect(c.fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS) {
      close(c.fd);
      c.fd = -1;
    }
    if (c.fd >= 0) ++opened[c.kind];
  }
  void run() {
    std::vector<Conn> conns;
    for (int i = 0; i < 200; ++i) conns.push_back({-1, kPage});
    for (int i = 0; i < 2000; ++i) conns.push_back({-1, kIdle});
    for (int i = 0; i < 32; ++i) conns.push_back({-1, kSlow});
    conns.push_back({-1, kEndless});
    const std::string line = "X-Pad: " + std::string(8000, 'a') + "\r\n";
    const auto end = Clock::now() + std::chrono::minutes(10);
    auto lastSlow = Clock::now();
    char sink[65536];
    std::vector<pollfd> fds;
    while (!stop_ && Clock::now() < end) {
      const bool slowTurn = Clock::now() - lastSlow >= std::chrono::seconds(1);
      if (slowTurn) lastSlow = Clock::now();
      fds.clear();
      for (Conn& c : conns) {
        if (c.fd < 0 && Clock::now() - c.closedAt >= std::chrono::seconds(1)) open(c);
        const bool wantOut = !c.connected || c.kind == kEndless;
        fds.push_back({c.fd, static_cast<short>(POLLIN | (wantOut ? POLLOUT : 0)), 0});
      }
      poll(fds.data(), fds.size(), 100);
      for (size_t i = 0; i < conns.size(); ++i) {
        Conn& c = conns[i];
        if (c.fd < 0) continue;
        bool closed = (fds[i].revents & (POLLERR | POLLHUP)) != 0;
        if (!closed && (fds[i].revents & POLLIN)) {
          const ssize_t n = recv(c.fd, sink, sizeof sink, MSG_DONTWAIT);
          closed = n == 0 || (n < 0 && errno != EAGAIN);
        }
        if (!closed && !c.connected && (fds[i].revents & POLLOUT)) {
          c.connected = true;
          const char* head = c.kind == kPage   ? "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
                             : c.kind == kIdle ? ""
                                               : "GET /api/screens HTTP/1.1\r\nHost: 127.0.0.1\r\n";
          if (*head) closed = ::send(c.fd, head, std::strlen(head), MSG_NOSIGNAL | MSG_DONTWAIT) < 0;
        } else if (!closed && c.kind == kEndless && (fds[i].revents & POLLOUT)) {
          closed = ::send(c.fd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno != EAGAIN;
        }
        if (!closed && c.connected && c.kind == kSlow && slowTurn) {
          closed = ::send(c.fd, "x", 1, MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno != EAGAIN;
        }
        if (closed) {
          ++ended[c.kind];
          close(c.fd);
          c.fd = -1;
          c.closedAt = Clock::now();
        }
      }
    }
    for (Conn& c : conns) {
      if (c.fd >= 0) close(c.fd);
    }
  }
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

std::vector<double> Answers(int count) {
  std::vector<double> ms;
  for (int i = 0; i < count; ++i) {
    const double one = AnswerMs();
    ms.push_back(one < 0 ? 10000 : one);  // a failed answer counts as the receive limit
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return ms;
}

// A listener of 20 lines: join the group, receive until killed.
pid_t Listener() {
  const pid_t pid = cltest::ForkChild();
  if (pid != 0) return pid;
  const int s = socket(AF_INET, SOCK_DGRAM, 0);
  const int yes = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(clstatus::kDefaultStatusPort);
  bind(s, reinterpret_cast<sockaddr*>(&at), sizeof at);
  ip_mreq join{};
  inet_pton(AF_INET, clstatus::kDefaultStatusGroup, &join.imr_multiaddr);
  setsockopt(s, IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof join);
  char buffer[65536];
  unsigned long bytes = 0;
  for (;;) {
    const ssize_t n = recv(s, buffer, sizeof buffer, 0);
    if (n > 0) bytes += static_cast<unsigned long>(n);
  }
}

}  // namespace

int main(int argc, char** argv) {
  cltest::RequirePrivateNetwork();
  cltest::TakeProgramArguments(&argc, argv);
  if (!cltest::HavePrograms(argv[0], {"colourlink-monitor"})) return 2;
  int rounds = 6;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--rounds=", 9) != 0 || std::atoi(argv[i] + 9) <= 0) {
      std::fprintf(stderr, "usage: bench_monitor [--rounds=N]\n");
      return 2;
    }
    rounds = std::atoi(argv[i] + 9);
  }
  rlimit files{8192, 8192};
  setrlimit(RLIMIT_NOFILE, &files);

  cltest::SpawnOptions quiet;
  quiet.stdoutPath = "/dev/null";
  cltest::Child monitor = cltest::Spawn({cltest::ProgramPath("colourlink-monitor"), "--group", "239.255.76.67", "--port",
                                         "20290", "--http", std::to_string(kHttpPort)},
                                        quiet);
  const std::string baselinePath = cltest::ProgramPath("baseline-monitor");
  cltest::Child baseline;
  if (!baselinePath.empty()) {
    baseline = cltest::Spawn({baselinePath, "--group", "239.255.76.67", "--port", "20290", "--http",
                              std::to_string(kHttpPort + 1)},
                             quiet);
  }
  cltest::Child listener{Listener()};
  cltest::Child oscdump =
      cltest::Spawn({"oscdump", "osc.udp://" + std::string(clstatus::kDefaultStatusGroup) + ":" + std::to_string(kOscPort)},
                    quiet);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  std::vector<clbench::Goal> goals;
  {
    Screens screens;
    std::this_thread::sleep_for(std::chrono::seconds(2));

    // CPU per screen, all three at once, in rounds of 5 s.
    std::vector<double> toListener, toOscdump, toBaseline;
    for (int r = 0; r < rounds; ++r) {
      const double m0 = CpuSeconds(monitor.pid), l0 = CpuSeconds(listener.pid), o0 = CpuSeconds(oscdump.pid),
                   b0 = baseline.pid > 0 ? CpuSeconds(baseline.pid) : 0;
      std::this_thread::sleep_for(std::chrono::seconds(5));
      const double m = CpuSeconds(monitor.pid) - m0, l = CpuSeconds(listener.pid) - l0, o = CpuSeconds(oscdump.pid) - o0,
                   b = baseline.pid > 0 ? CpuSeconds(baseline.pid) - b0 : 0;
      std::printf("round %d: CPU for 100 screens, 5 s: monitor %.4f s, earlier monitor %.4f s, listener %.4f s, "
                  "oscdump %.4f s\n",
                  r + 1, m, b, l, o);
      if (l > 0) toListener.push_back(m / l);
      if (o > 0) toOscdump.push_back(m / o);
      if (b > 0) toBaseline.push_back(m / b);
    }
    if (!toBaseline.empty()) {
      goals.push_back({"monitor CPU per 100 screens, cost against the earlier monitor", clbench::MedianInterval(toBaseline),
                       clbench::Target::kMaxCost, 1.0});
    }
    goals.push_back({"monitor CPU per 100 screens, cost against a 20-line listener", clbench::MedianInterval(toListener)});
    goals.push_back({"monitor CPU per 100 screens, cost against oscdump", clbench::MedianInterval(toOscdump)});

    const std::vector<double> calm = Answers(100);
    const long calmKb = PeakKb(monitor.pid);
    std::vector<double> abused;
    long abusedKb = 0;
    {
      Abuse abuse;
      std::this_thread::sleep_for(std::chrono::seconds(8));
      abused = Answers(100);
      abusedKb = PeakKb(monitor.pid);
      const char* kinds[] = {"open pages", "idle", "slowloris", "endless headers"};
      for (int k = 0; k < 4; ++k) {
        std::printf("abuse: %s: %ld connections opened, %ld ended by the monitor\n", kinds[k], abuse.opened[k].load(),
                    abuse.ended[k].load());
      }
    }
    const clbench::Interval calmMs = clbench::MedianInterval(calm), abusedMs = clbench::MedianInterval(abused);
    std::printf("/api/screens answer: quiet %.2f ms, under abuse %.2f ms; monitor peak memory %ld kB quiet, %ld kB after\n",
                calmMs.median, abusedMs.median, calmKb, abusedKb);
    std::vector<double> ratios;
    for (size_t i = 0; i < calm.size() && i < abused.size(); ++i) ratios.push_back(abused[i] / calmMs.median);
    goals.push_back({"/api/screens answer under abuse, cost against quiet", clbench::MedianInterval(ratios),
                     clbench::Target::kMaxCost, 3.0});
    goals.push_back({"/api/screens answer, quiet", calmMs, clbench::Target::kNone, 0, clbench::Unit::kMs});
    const double mb = abusedKb / 1024.0;
    goals.push_back({"monitor peak memory under abuse (MB)", clbench::Interval{mb, mb, mb}, clbench::Target::kMaxCost, 64,
                     clbench::Unit::kCount});
  }
  cltest::Stop(oscdump.pid);
  cltest::Stop(listener.pid);
  cltest::Stop(baseline.pid);
  cltest::Stop(monitor.pid);
  return clbench::PrintGoals(goals) ? 1 : 0;
}
