// The measuring side of scripts/chaos.sh, one program with four commands:
//
//   chaos_watch watch RUN SECONDS   records pixels, the server's records, status reports and
//                                   memory into RUN/ until SIGTERM or SECONDS pass
//   chaos_watch send NSPID GROUP PORT RATE SECONDS junk|junk-any|status|record[=R,G,B]
//                                   sends RATE datagrams a second for SECONDS from the
//                                   network namespace of NSPID, then ends
//   chaos_watch hog MB SECONDS      holds MB of touched memory for SECONDS
//   chaos_watch report RUN          writes RUN/report.md; status 1 when the run failed
//
// The sockets are opened in the namespaces of the test hosts only (by the PID of a process
// that holds each), never in the caller's.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "chaos_log.h"
#include "networkPacket.h"
#include "statusReport.h"
#include "xwindow.h"

namespace {

using clchaos::Colour;

std::atomic<bool> g_stop{false};
void OnStop(int) { g_stop = true; }

double Now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

void SleepSeconds(double s) {
  if (s <= 0) return;
  timespec ts{static_cast<time_t>(s), static_cast<long>((s - std::floor(s)) * 1e9)};
  nanosleep(&ts, nullptr);
}

// Moves the calling thread into the network namespace of pid.
bool EnterNamespace(long pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/ns/net";
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = setns(fd, CLONE_NEWNET) == 0;
  close(fd);
  return ok;
}

// A socket bound to the port and joined to the group, with a time limit on each receive.
int GroupSocket(const std::string& group, int port) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  const int buffer = 8 << 20;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_port = htons(static_cast<uint16_t>(port));
  any.sin_addr.s_addr = htonl(INADDR_ANY);
  ip_mreq join{};
  inet_pton(AF_INET, group.c_str(), &join.imr_multiaddr);
  join.imr_interface.s_addr = htonl(INADDR_ANY);
  if (bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0 ||
      setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof join) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Receives one datagram within timeoutMs: its length (-1: none), its sender.
long ReceiveOne(int fd, unsigned char* buffer, size_t size, int timeoutMs, std::string* from) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, timeoutMs) <= 0) return -1;
  sockaddr_in source{};
  socklen_t length = sizeof source;
  const long n = recvfrom(fd, buffer, size, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&source), &length);
  if (n < 0) return -1;
  char text[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &source.sin_addr, text, sizeof text);
  *from = text;
  return n;
}

class LineFile {
 public:
  explicit LineFile(const std::string& path) : file_(std::fopen(path.c_str(), "a")) {}
  ~LineFile() {
    if (file_) std::fclose(file_);
  }
  template <typename... Args>
  void line(const char* format, Args... args) {
    if (!file_) return;
    std::lock_guard<std::mutex> lock(mutex_);
    std::fprintf(file_, format, args...);
    std::fputc('\n', file_);
    std::fflush(file_);
  }

 private:
  std::FILE* file_;
  std::mutex mutex_;
};

std::map<std::string, std::string> ReadRoom(const std::string& run) {
  std::map<std::string, std::string> room;
  std::ifstream in(run + "/room.tsv");
  std::string key, value;
  while (in >> key >> value) room[key] = value;
  return room;
}

// The last records the server sent, for the live check of whether every screen is in step.
class RecentRecords {
 public:
  void add(double t, const Colour& c) {
    std::lock_guard<std::mutex> lock(mutex_);
    records_.push_back({t, c});
    while (!records_.empty() && records_.front().first < t - 3) records_.pop_front();
  }
  bool sentWithin(const Colour& c, double t, double window) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = records_.rbegin(); it != records_.rend() && it->first >= t - window; ++it) {
      if (it->second == c && it->first <= t + 0.01) return true;
    }
    return false;
  }

 private:
  mutable std::mutex mutex_;
  std::deque<std::pair<double, Colour>> records_;
};

// One Xvfb frame buffer file (XWD, 32 bits a pixel), mapped and mapped again whenever the
// X server made a new one.
class FrameBuffer {
 public:
  explicit FrameBuffer(std::string path) : path_(std::move(path)) {}
  ~FrameBuffer() { unmap(); }
  bool pixel(int x, int y, Colour* out) {
    struct stat st {};
    if (stat(path_.c_str(), &st) != 0) {
      unmap();
      return false;
    }
    if (!data_ || st.st_ino != inode_ || static_cast<size_t>(st.st_size) != size_) {
      unmap();
      if (!map(st)) return false;
    }
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return false;
    const unsigned char* p = data_ + offset_ + static_cast<size_t>(y) * stride_ + static_cast<size_t>(x) * 4;
    *out = Colour{p[2], p[1], p[0]};  // LSB first: blue, green, red, pad
    return true;
  }

 private:
  static uint32_t Field(const unsigned char* header, int index) {
    const unsigned char* p = header + index * 4;
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
  }
  bool map(const struct stat& st) {
    const int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    void* m = mmap(nullptr, st.st_size, PROT_READ, MAP_SHARED, fd, 0);
    close(fd);
    if (m == MAP_FAILED || st.st_size < 100) {
      if (m != MAP_FAILED) munmap(m, st.st_size);
      return false;
    }
    data_ = static_cast<const unsigned char*>(m);
    size_ = st.st_size;
    inode_ = st.st_ino;
    // header_size, ..., pixmap_width (4), pixmap_height (5), byte_order (7),
    // bits_per_pixel (11), bytes_per_line (12), ncolors (19); colours are 12 bytes each.
    width_ = static_cast<int>(Field(data_, 4));
    height_ = static_cast<int>(Field(data_, 5));
    stride_ = Field(data_, 12);
    offset_ = Field(data_, 0) + Field(data_, 19) * 12;
    const bool usable = Field(data_, 11) == 32 && Field(data_, 7) == 0 &&
                        offset_ + static_cast<size_t>(stride_) * height_ <= size_;
    if (!usable) unmap();
    return usable;
  }
  void unmap() {
    if (data_) munmap(const_cast<unsigned char*>(data_), size_);
    data_ = nullptr;
  }

  std::string path_;
  const unsigned char* data_ = nullptr;
  size_t size_ = 0;
  ino_t inode_ = 0;
  int width_ = 0, height_ = 0;
  size_t stride_ = 0, offset_ = 0;
};

// A pixel read through the X server: the cross-check of the frame buffer. Keeps its
// connection and makes a new one when the server went away (xcb, unlike Xlib, does not end
// the process then).
class XPixel {
 public:
  explicit XPixel(std::string display) : display_(std::move(display)) {}
  ~XPixel() { drop(); }
  bool read(int x, int y, Colour* out) {
    if (!c_ || xcb_connection_has_error(c_)) {
      drop();
      c_ = xcb_connect(display_.c_str(), nullptr);
      if (xcb_connection_has_error(c_)) {
        drop();
        return false;
      }
    }
    const xcb_setup_t* setup = xcb_get_setup(c_);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
    xcb_get_image_reply_t* reply = xcb_get_image_reply(
        c_, xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, static_cast<int16_t>(x),
                          static_cast<int16_t>(y), 1, 1, ~0u),
        nullptr);
    if (!reply) return false;
    const bool ok = xcb_get_image_data_length(reply) >= 4;
    if (ok) {
      const uint8_t* p = xcb_get_image_data(reply);
      *out = Colour{p[2], p[1], p[0]};
    }
    std::free(reply);
    return ok;
  }

 private:
  void drop() {
    if (c_) xcb_disconnect(c_);
    c_ = nullptr;
  }
  std::string display_;
  xcb_connection_t* c_ = nullptr;
};

long ReadPid(const std::string& path) {
  std::ifstream in(path);
  long pid = 0;
  in >> pid;
  return pid;
}

std::string Comm(long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

// The program itself where a launcher stands between (Wine's run script): the first
// descendant whose name starts with "colourlink".
long ProgramPid(long pid) {
  if (Comm(pid).rfind("colourlink", 0) == 0) return pid;
  std::map<long, long> parent;
  if (DIR* proc = opendir("/proc")) {
    while (dirent* e = readdir(proc)) {
      const long child = std::atol(e->d_name);
      if (child <= 0) continue;
      std::ifstream in("/proc/" + std::to_string(child) + "/stat");
      std::string stat;
      std::getline(in, stat);
      const size_t close = stat.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(stat.substr(close + 2));
      char state;
      long ppid = 0;
      rest >> state >> ppid;
      parent[child] = ppid;
    }
    closedir(proc);
  }
  for (const auto& [child, ppid] : parent) {
    for (long up = ppid, hops = 0; up > 1 && hops < 16; up = parent.count(up) ? parent[up] : 0, ++hops) {
      if (up == pid && Comm(child).rfind("colourlink", 0) == 0) return child;
    }
  }
  return pid;
}

long ResidentKb(long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

int Watch(const std::string& run, double seconds) {
  const auto room = ReadRoom(run);
  auto get = [&](const std::string& key) {
    auto it = room.find(key);
    return it == room.end() ? std::string() : it->second;
  };
  std::vector<clchaos::Screen> screens;
  {
    std::ifstream in(run + "/screens.tsv");
    clchaos::Screen s;
    while (in >> s.name >> s.role >> s.display >> s.fbFile >> s.x >> s.y >> s.xserver) screens.push_back(s);
  }
  if (screens.empty() || get("server_ns").empty()) {
    std::fprintf(stderr, "chaos_watch: %s has no screens.tsv or room.tsv\n", run.c_str());
    return 2;
  }
  const std::string group = get("group"), statusGroup = get("status_group"), serverAddress = get("server_address");
  const int port = std::atoi(get("port").c_str()), statusPort = std::atoi(get("status_port").c_str());
  const long serverNs = std::atol(get("server_ns").c_str()), monitorNs = std::atol(get("monitor_ns").c_str());
  const double window = std::atof(get("step_window").c_str()) > 0 ? std::atof(get("step_window").c_str()) : 0.15;
  const std::string out = run + "/watch";
  mkdir(out.c_str(), 0755);
  const double end = Now() + seconds;
  auto running = [&] { return !g_stop && Now() < end; };
  RecentRecords recent;
  // When the server's host heard each recent record: the bridge listener's latency.
  constexpr uint32_t kSentSlots = 8192;
  struct SentAt {
    std::atomic<uint32_t> counter{0};
    std::atomic<double> t{0};
    void set(uint32_t c, double at) {
      t = 0;
      counter = c;
      t = at;
    }
  };
  std::vector<SentAt> sentAt(kSentSlots);
  std::vector<std::thread> threads;

  // Every record on the group as the server's own host hears it (its loopback copy too),
  // so that what the server sent is known whatever happens to its link.
  threads.emplace_back([&] {
    LineFile records(out + "/records.tsv");
    if (!EnterNamespace(serverNs)) return;
    const int fd = GroupSocket(group, port);
    if (fd < 0) {
      std::fprintf(stderr, "chaos_watch: cannot join %s:%d on the server's host\n", group.c_str(), port);
      return;
    }
    unsigned char buffer[2048];
    std::string from;
    while (running()) {
      const long n = ReceiveOne(fd, buffer, sizeof buffer, 200, &from);
      if (n < 1 || n > static_cast<long>(clrecord::kRecordSize)) continue;
      networkPacket record{};
      clrecord::RecordFromDatagram(buffer, n, &record);
      const Colour c = clchaos::Clamped(record.red, record.green, record.blue);
      const double t = Now();
      if (from == serverAddress) {
        recent.add(t, c);
        const uint32_t counter = clrecord::Counter(record);
        sentAt[counter % kSentSlots].set(counter, t);
      }
      records.line("%.4f %s %d %d %d %u", t, from.c_str(), c.r, c.g, c.b, clrecord::Counter(record));
    }
    close(fd);
  });

  // Status reports, on a host of its own on the bridge (as a monitor would hear them).
  threads.emplace_back([&] {
    LineFile status(out + "/status.tsv");
    if (!EnterNamespace(monitorNs)) return;
    const int fd = GroupSocket(statusGroup, statusPort);
    if (fd < 0) return;
    unsigned char buffer[4096];
    std::string from;
    while (running()) {
      const long n = ReceiveOne(fd, buffer, sizeof buffer, 200, &from);
      clstatus::Report report;
      if (n <= 0 || !clstatus::DecodeReport(reinterpret_cast<const char*>(buffer), n, &report)) continue;
      std::string name = report.name;
      for (char& ch : name) {
        if (ch == ' ' || ch == '\t' || ch == '\n') ch = '_';
      }
      status.line("%.4f %s %s %s %.1f %.1f %u %llu", Now(), name.c_str(), report.server ? "server" : "client",
                  clstatus::StateName(report.state), report.framesPerSecond, report.recordsPerSecond,
                  report.sequence, static_cast<unsigned long long>(report.recordsLost));
    }
    close(fd);
  });

  // The server's records as they cross the bridge: what each fault did to them.
  threads.emplace_back([&] {
    LineFile bridge(out + "/bridge.tsv");
    if (!EnterNamespace(monitorNs)) return;
    const int fd = GroupSocket(group, port);
    if (fd < 0) return;
    unsigned char buffer[2048];
    std::string from;
    bool first = true;
    uint32_t last = 0;
    long n = 0, gaps = 0, back = 0, dups = 0, others = 0, junk = 0, timed = 0;
    double latency = 0;
    double second = std::floor(Now());
    while (running()) {
      const long got = ReceiveOne(fd, buffer, sizeof buffer, 100, &from);
      if (got >= 0) {
        if (got != static_cast<long>(clrecord::kRecordSize)) {
          ++junk;
        } else if (from != serverAddress) {
          ++others;
        } else {
          // The highest counter so far; one more than 10 s behind it is a server that
          // started again, and counts from there.
          const uint32_t counter = clrecord::Counter(clrecord::DecodeRecord(buffer));
          if (!first && counter == last) {
            ++dups;
          } else if (!first && counter < last && last - counter <= 600) {
            ++back;
          } else {
            if (!first && counter > last + 1) ++gaps;
            last = counter;
          }
          first = false;
          ++n;
          const SentAt& sent = sentAt[counter % kSentSlots];
          const double at = sent.t;
          if (sent.counter == counter && at > 0 && std::fabs(Now() - at) < 10) {
            latency += Now() - at;
            ++timed;
          }
        }
      }
      const double now = Now();
      if (now >= second + 1) {
        bridge.line("%.0f %ld %ld %ld %ld %ld %ld %.1f", second, n, gaps, back, dups, others, junk,
                    timed ? 1000 * latency / timed : -1.0);
        n = gaps = back = dups = others = junk = timed = 0;
        latency = 0;
        second = std::floor(now);
      }
    }
    close(fd);
  });

  // The pointer, moving over the server's window all the time, so that the server's colour
  // changes every frame or two and a screen that lags shows it.
  threads.emplace_back([&] {
    const int sx = std::atoi(get("server_x").c_str()), sy = std::atoi(get("server_y").c_str());
    std::unique_ptr<cltest::XClient> x;
    const double begin = Now();
    while (running()) {
      if (!x || !x->ok()) x = std::make_unique<cltest::XClient>(get("server_display"));
      const double t = Now() - begin;
      const int px = sx + 250 + static_cast<int>(230 * std::sin(t * 1.3));
      const int py = sy + 150 + static_cast<int>(135 * std::sin(t * 0.7 + 1));
      if (x->ok()) x->movePointerOnRoot(px, py);
      SleepSeconds(0.05);
    }
  });

  // Memory of every instance.
  threads.emplace_back([&] {
    LineFile rss(out + "/rss.tsv");
    std::vector<std::string> units;
    {
      std::ifstream in(run + "/units.tsv");
      std::string name;
      while (std::getline(in, name)) {
        if (!name.empty()) units.push_back(name.substr(0, name.find('\t')));
      }
    }
    while (running()) {
      for (const auto& u : units) {
        const long pid = ProgramPid(ReadPid(run + "/units/" + u + "/pid"));
        const long kb = pid > 0 ? ResidentKb(pid) : -1;
        if (kb > 0) rss.line("%.3f %s %ld %ld", Now(), u.c_str(), pid, kb);
      }
      for (int i = 0; i < 20 && running(); ++i) SleepSeconds(0.25);
    }
  });

  // The pixels: every screen's centre from its frame buffer 25 times a second (a line when
  // it changed), the same pixel through the X server now and then, and the live answer to
  // "is every screen in step" for the script, which waits for it between faults.
  {
    LineFile samples(out + "/samples.tsv");
    LineFile xcheck(out + "/xcheck.tsv");
    std::vector<std::unique_ptr<FrameBuffer>> fbs;
    std::vector<std::unique_ptr<XPixel>> xs;
    for (const auto& s : screens) {
      fbs.push_back(std::make_unique<FrameBuffer>(s.fbFile));
      xs.push_back(std::make_unique<XPixel>(s.display));
    }
    std::vector<Colour> last(screens.size(), Colour{-1, -1, -1});
    std::vector<bool> inStep(screens.size(), false);
    std::string lastSteady;
    long pass = 0;
    while (running()) {
      const double t = Now();
      std::string behind;
      for (size_t i = 0; i < screens.size(); ++i) {
        Colour c{-2, -2, -2};
        const int cx = screens[i].x + 250, cy = screens[i].y + 150;
        fbs[i]->pixel(cx, cy, &c);
        if (c != last[i]) {
          samples.line("%.4f %zu %d %d %d", t, i, c.r, c.g, c.b);
          last[i] = c;
        }
        if (screens[i].role == "client") {
          inStep[i] = recent.sentWithin(c, t, window);
          if (!inStep[i]) behind += (behind.empty() ? "" : ",") + screens[i].name;
        }
        // One screen a pass, so each is checked through X about every 2 s.
        if (pass % static_cast<long>(screens.size()) == static_cast<long>(i) && pass % 2 == 0) {
          Colour viaX, after;
          if (!xs[i]->read(cx, cy, &viaX)) {
            xcheck.line("%.3f %zu unreachable", t, i);
          } else {
            fbs[i]->pixel(cx, cy, &after);
            xcheck.line("%.3f %zu %s", t, i, viaX == c || viaX == after ? "same" : "differ");
          }
        }
      }
      const std::string steady = behind.empty() ? "1" : "0 " + behind;
      if (steady != lastSteady) {
        const std::string tmp = out + "/steady.tmp";
        std::ofstream(tmp) << steady << "\n";
        rename(tmp.c_str(), (out + "/steady").c_str());
        lastSteady = steady;
      }
      ++pass;
      SleepSeconds(t + 0.04 - Now());
    }
  }
  g_stop = true;
  for (auto& th : threads) th.join();
  return 0;
}

// Datagrams at a bounded rate for a bounded time from a test host: junk on the data port
// (empty or longer than a record: never painted; or of any size), junk on the status port (random bytes
// and broken or foreign JSON), or records of one colour (a second server).
int Send(long nsPid, const std::string& group, int port, double rate, double seconds, const std::string& kind) {
  if (!EnterNamespace(nsPid)) {
    std::fprintf(stderr, "chaos_watch: cannot enter the namespace of %ld\n", nsPid);
    return 2;
  }
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 2;
  const unsigned char ttl = 1;
  setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, group.c_str(), &to.sin_addr);
  std::mt19937 random(12345);
  Colour colour{255, 0, 0};
  if (kind.rfind("record=", 0) == 0) std::sscanf(kind.c_str() + 7, "%d,%d,%d", &colour.r, &colour.g, &colour.b);
  const long total = static_cast<long>(rate * seconds);
  const double begin = Now();
  std::vector<unsigned char> bytes(1500);
  for (long i = 0; i < total && !g_stop; ++i) {
    size_t n = 0;
    if (kind == "junk" || kind == "junk-any") {
      // junk: half empty, half 17 to 1472 bytes, none of them a record. junk-any: any size
      // from 0 to 1472, so about one in a hundred is a record of a random colour.
      if (kind == "junk") n = (i % 2 == 0) ? 0 : 17 + random() % (1472 - 16);
      else n = random() % 1473;
      for (size_t k = 0; k < n; ++k) bytes[k] = static_cast<unsigned char>(random());
    } else if (kind == "status") {
      static const char* forms[] = {"{", "{\"colourlink-status\":1}", "[1,2,3]", "null",
                                    "{\"colourlink-status\":1,\"name\":7}"};
      if (i % 3 == 0) {
        n = random() % 1400;
        for (size_t k = 0; k < n; ++k) bytes[k] = static_cast<unsigned char>(random());
      } else {
        const char* f = forms[i % 5];
        n = std::strlen(f);
        std::memcpy(bytes.data(), f, n);
      }
    } else {
      networkPacket record{};
      record.red = colour.r;
      record.green = colour.g;
      record.blue = colour.b;
      record.reserved = static_cast<int32_t>(i);
      clrecord::EncodeRecord(record, bytes.data());
      n = clrecord::kRecordSize;
    }
    sendto(fd, bytes.data(), n, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    SleepSeconds(begin + (i + 1) / rate - Now());
  }
  close(fd);
  return 0;
}

// Touched memory held for a while, then given back: pressure on what shares its cgroup.
int Hog(long mb, double seconds) {
  std::vector<std::unique_ptr<char[]>> chunks;
  const double end = Now() + seconds;
  for (long i = 0; i < mb && !g_stop && Now() < end; ++i) {
    chunks.emplace_back(new char[1 << 20]);
    std::memset(chunks.back().get(), static_cast<int>(i), 1 << 20);
  }
  while (!g_stop && Now() < end) {
    for (auto& c : chunks) {  // keep the pages in use
      for (size_t k = 0; k < (1 << 20); k += 4096) c[k]++;
    }
    SleepSeconds(0.2);
  }
  return 0;
}

int Usage() {
  std::fprintf(stderr,
               "usage: chaos_watch watch RUN SECONDS | send NSPID GROUP PORT RATE SECONDS KIND | "
               "hog MB SECONDS | report RUN\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGTERM, OnStop);
  signal(SIGINT, OnStop);
  signal(SIGPIPE, SIG_IGN);
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  if (command == "watch" && argc == 4) return Watch(argv[2], std::atof(argv[3]));
  if (command == "send" && argc == 8) {
    return Send(std::atol(argv[2]), argv[3], std::atoi(argv[4]), std::atof(argv[5]), std::atof(argv[6]), argv[7]);
  }
  if (command == "hog" && argc == 4) return Hog(std::atol(argv[2]), std::atof(argv[3]));
  if (command == "report" && argc == 3) {
    clchaos::RunLog log;
    std::string why;
    if (!clchaos::ReadRun(argv[2], &log, &why)) {
      std::fprintf(stderr, "chaos_watch: %s\n", why.c_str());
      return 2;
    }
    clchaos::ReportOptions options;
    if (log.room.count("step_window")) options.stepWindow = std::atof(log.room.at("step_window").c_str());
    std::string markdown;
    std::vector<std::string> details;
    const clchaos::Verdict verdict = clchaos::WriteReport(log, options, &markdown, &details);
    std::ofstream(std::string(argv[2]) + "/report.md") << markdown;
    for (const auto& d : details) std::printf("FAILED: %s\n", d.c_str());
    std::printf("chaos: %d stalls, %d crashes, %d screens lost, %d faults not cleared within %.0f s: %s\n",
                verdict.stalls, verdict.crashes, verdict.screensLost, verdict.notCleared, options.clearLimit,
                verdict.passed() ? "passed" : "FAILED");
    return verdict.passed() ? 0 : 1;
  }
  return Usage();
}
