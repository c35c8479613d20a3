/*
 * Starts servers and their clients on virtual X screens in a private test network, moves the
 * pointer in a server's window and times how long each client takes to print and to show the
 * resulting colour. LinkBench::run drives this: it starts the links, then reader threads for
 * consoles, pixels and network records, and makes the moves itself. A move is published as a
 * colour and a start time under one mutex, and the readers store their first match against it. The
 * threads must be joined before the links are stopped, since they use the links' displays and
 * pipes. IdleClientCpu is separate and compares the CPU time of two clients without a server.
 */
#include "link_run.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "instance.h"
#include "instance_folder.h"
#include "interval.h"
#include "netns_guard.h"
#include "networkPacket.h"
#include "process.h"
#include "programs.h"
#include "udp_peer.h"
#include "waiting.h"
#include "window_programs.h"
#include "xvfb.h"
#include "xwindow.h"

// Last: Xlib's macros (None, Bool) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace clbench {
namespace {

constexpr int kPerRow = 5;  // client windows per row of a shared screen
// Rounds up, so a part-filled row still gets its height: 7 windows give (7 + 4) / 5 = 2 rows.
int Rows(int perScreen) { return (perScreen + kPerRow - 1) / kPerRow; }
constexpr int kWindowW = 500, kWindowH = 300;
// A move is given up after this time, and clients that have not shown it by then are counted as
// unseen instead of adding a time.
constexpr int kSeenWithinMs = 2000;

// Milliseconds with a fraction. Moves and sightings are both stamped with this, so their
// difference is a latency.
double Now() {
  return std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count();
}

// Parses a client's line: colourlink's "got a packet ! R G B " or the bare pair's "got R G B".
bool ParseColour(const std::string& line, int* r, int* g) {
  int b;
  // Blue is parsed but not returned; asking for three numbers rejects a line that lacks one. On
  // false, r and g may already have been overwritten.
  return std::sscanf(line.c_str(), "got a packet ! %d %d %d", r, g, &b) == 3 ||
         std::sscanf(line.c_str(), "got %d %d %d", r, g, &b) == 3;
}

// One client process and what has been seen of it. The main thread and the readers share lineAt
// and pixelAt under the mutex of run; NAN there means not seen yet in this move.
struct Client {
  int host = 0;
  // screen indexes the link's screens; slot is the place in that screen's grid, row by row: slot 7
  // is row 1, column 2.
  int screen = 0, slot = 0;
  cltest::InstanceFolder dir;
  int consoleFd = -1;  // read end of the client's standard output (a FIFO)
  std::string pending; // part of a line read so far
  // Atomic because the main thread reads it without the mutex while ReadConsoles counts.
  std::atomic<long> lines{0};  // colour lines so far
  pid_t pid = -1;
  unsigned long window = 0;
  double lineAt = NAN, pixelAt = NAN;  // of the current move, from its start
  ~Client() {
    if (consoleFd >= 0) close(consoleFd);
  }
};

// The clients here are borrowed; Link::clients owns them.
struct Screen {
  std::unique_ptr<cltest::XvfbServer> xvfb;
  std::vector<Client*> clients;
};

// One server, its listener and its clients. Members are destroyed in reverse order, so pointer
// goes before serverX, the X server it was opened on.
struct Link {
  LinkSpec spec;
  int group = 0;  // index into the groups and ports below
  // Clients take the hosts right after the listener: client i runs on listenerHost + 1 + i.
  int serverHost = 0, listenerHost = 0;
  std::unique_ptr<cltest::XvfbServer> serverX;
  std::unique_ptr<cltest::XClient> pointer;
  cltest::InstanceFolder serverDir;
  pid_t server = -1;
  unsigned long serverWindow = 0;
  std::vector<std::unique_ptr<Client>> clients;
  std::vector<std::unique_ptr<Screen>> screens;
  // The move being watched.
  int r = -1, g = -1;
  // Guarded by the mutex together with r and g. Between moves r and g are -1, which no pixel can
  // match as its components are 0 to 255.
  double movedAt = 0;
  std::atomic<long> listened{0};
  std::atomic<long> gaps{0};
  // Set by the first record with a nonzero counter. While it is false, gaps say nothing and are
  // reported as -1.
  std::atomic<bool> counters{false};
  // Not atomic: WatchAllPixels writes it as it ends, so it may be read only after that thread is
  // joined.
  double pixelRoundMs = 0;
  double wireAt = NAN;  // the current move's first record heard by the listener
};

// Each link has its own group and port, so links running side by side stay apart. The last part of
// the address must stay within 255, which limits k to 188.
std::string Group(int k) { return "239.255.76." + std::to_string(67 + k); }
int Port(int k) { return 20290 + k; }

// The two pair programs get group and port as arguments. colourlink gets neither here; StartLink
// writes them into the folder it is started in.
std::vector<std::string> Command(const LinkSpec& spec, bool server, int k) {
  if (spec.peer != Peer::kColourlink) {
    return {cltest::ProgramPath(spec.peer == Peer::kBare ? "bare_pair" : "osc_pair"), server ? "server" : "client",
            Group(k), std::to_string(Port(k)), std::to_string(spec.fps)};
  }
  // A client rate above 0 replaces the common one for colourlink clients alone: with fps 60 and
  // clientFps 30 the server runs at 60 and the clients at 30. The pair programs are given spec.fps
  // on both sides.
  const int fps = !server && spec.clientFps > 0 ? spec.clientFps : spec.fps;
  std::vector<std::string> argv = {cltest::ProgramPath("colourlink"), "--fps", std::to_string(fps)};
  if (spec.frameLock && !server) argv.push_back("--frame-lock");
  if (spec.sendOnInput && server) argv.push_back("--send-on-input");
  return argv;
}

// The CPUs this process may use, in order, as they were at the first call (before the
// bench placed itself).
const std::vector<int>& UsableCpus() {
  // The result is kept from the first call, so that call must come before Pin(0, ...); afterwards
  // the list would hold just the CPU the bench was moved to. It is empty if the affinity can't be
  // read.
  static const std::vector<int> cpus = [] {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> found;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return found;
    for (int c = 0; c < CPU_SETSIZE; ++c) {
      if (CPU_ISSET(c, &set)) found.push_back(c);
    }
    return found;
  }();
  return cpus;
}

// Every thread of `pid` (0: this process) onto `cpus`.
void Pin(pid_t pid, const std::vector<int>& cpus) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int c : cpus) CPU_SET(c, &set);
  // sched_setaffinity moves a single thread, so the task folder is walked to reach all that exist
  // now. Threads and children started later inherit the CPUs of the thread that creates them.
  const std::string tasks = "/proc/" + (pid == 0 ? std::string("self") : std::to_string(pid)) + "/task";
  DIR* dir = opendir(tasks.c_str());
  // A process that has already ended has no such folder, and nothing is moved.
  if (dir == nullptr) return;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') sched_setaffinity(std::atoi(entry->d_name), sizeof set, &set);
  }
  closedir(dir);
}

// ownCores: cpus[0] the server and its X server, cpus[1] the bench, cpus[2 + 2i] client i
// and cpus[3 + 2i] its X server.
std::vector<std::string> CpuPrefix(const LinkSpec& spec, int cpuIndex) {
  // cpuIndex is a place in the list of usable CPUs, not a CPU number: with CPUs 4 to 11 usable,
  // index 2 means CPU 6. An index past the end throws.
  if (!spec.ownCores) return {};
  return {"taskset", "-c", std::to_string(UsableCpus().at(cpuIndex))};
}

std::vector<std::string> Joined(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

pid_t Start(const std::vector<std::string>& argv, const std::vector<std::string>& prefix,
            const std::string& display, const std::string& dir, const std::string& out) {
  // The prefix comes first because it wraps the program: first the command that enters the host's
  // network, then taskset if used, then the program itself.
  std::vector<std::string> all = prefix;
  all.insert(all.end(), argv.begin(), argv.end());
  return cltest::StartOnScreen(all, display, dir, out).pid;
}

// Watches the client's consoles for lines with the colour of the current move.
void ReadConsoles(std::vector<Link*>& links, std::mutex& lock, std::atomic<bool>& stop) {
  std::vector<pollfd> fds;
  std::vector<std::pair<Link*, Client*>> owners;
  for (Link* link : links) {
    for (auto& c : link->clients) {
      fds.push_back({c->consoleFd, POLLIN, 0});
      owners.emplace_back(link, c.get());
    }
  }
  char buffer[4096];
  while (!stop) {
    // The 50 ms limit lets the thread notice stop even when no client prints.
    if (poll(fds.data(), fds.size(), 50) <= 0) continue;
    // Taken once, before reading and parsing, so that the work on one client's lines does not
    // lengthen the times of the next.
    const double now = Now();
    for (size_t i = 0; i < fds.size(); ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0) {
        // poll skips negative descriptors. Left in place, the closed pipe would report a hang-up
        // at once on each call and turn the loop into a busy one. The real descriptor stays in
        // Client, which closes it.
        fds[i].fd = -1;  // the program ended
        continue;
      }
      Link* link = owners[i].first;
      Client* c = owners[i].second;
      c->pending.append(buffer, n);
      size_t end;
      // A read can end in the middle of a line, so only complete lines are taken and the rest
      // waits in pending: "got 12 3" followed by "4 0" and a newline is parsed as 12, 34, 0.
      while ((end = c->pending.find('\n')) != std::string::npos) {
        int r, g;
        if (ParseColour(c->pending.substr(0, end), &r, &g)) {
          ++c->lines;
          std::lock_guard<std::mutex> hold(lock);
          // Only the first line with the move's colour sets the time. Repeats, and late lines of
          // an earlier colour, still count in lines but leave the latency alone.
          if (r == link->r && g == link->g && std::isnan(c->lineAt)) c->lineAt = now - link->movedAt;
        }
        c->pending.erase(0, end + 1);
      }
    }
  }
}

// Reads the centre pixel of every client window on a screen, one row of windows per
// request, while a move is being watched.
void WatchPixels(Link* link, Screen* screen, std::mutex& lock, std::atomic<bool>& stop,
                 std::atomic<int>& watching) {
  // Each watcher opens a connection of its own, so no Display is shared between threads.
  Display* dpy = XOpenDisplay(screen->xvfb->display().c_str());
  if (dpy == nullptr) return;
  const int width = kPerRow * kWindowW;
  const int rows = Rows(link->spec.perScreen);
  while (!stop) {
    // Between moves nothing is read, which keeps the X server free of requests that would cost CPU
    // time and delay drawing.
    if (watching == 0) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      continue;
    }
    for (int row = 0; row < rows; ++row) {
      std::vector<Client*> inRow;
      for (Client* c : screen->clients) {
        if (c->slot / kPerRow == row) inRow.push_back(c);
      }
      if (inRow.empty()) continue;
      // A strip one pixel high through the middle of the row covers all its windows in one round
      // trip: row 1 is read at y = 300 + 150 = 450, over 2500 pixels.
      XImage* image = XGetImage(dpy, DefaultRootWindow(dpy), 0, row * kWindowH + kWindowH / 2,
                                width, 1, AllPlanes, ZPixmap);
      // Stamped after the reply, so a latency includes the wait for the X server and up to one
      // polling round.
      const double now = Now();
      if (image == nullptr) continue;
      std::lock_guard<std::mutex> hold(lock);
      for (Client* c : inRow) {
        // The column gives the x position: slot 7 is column 2, so its centre is at 2 * 500 + 250 =
        // 1250.
        const unsigned long p = XGetPixel(image, (c->slot % kPerRow) * kWindowW + kWindowW / 2, 0);
        // Red is in bits 16 to 23 and green in bits 8 to 15 of the pixel. Blue is not compared, as
        // a move sets just the other two.
        const int r = (p >> 16) & 0xff, g = (p >> 8) & 0xff;
        if (r == link->r && g == link->g && std::isnan(c->pixelAt)) c->pixelAt = now - link->movedAt;
      }
      XDestroyImage(image);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(300));
  }
  XCloseDisplay(dpy);
}

// With ownCores: one thread reads the centre pixel of every client's window (alone on its X
// server, at the top left) in turn, a one-pixel request each, with a pause of 0.2 ms after
// each round, so that the X servers are asked little.
void WatchAllPixels(Link* link, std::mutex& lock, std::atomic<bool>& stop, std::atomic<int>& watching,
                    double* roundMs) {
  std::vector<Display*> displays;
  // A display that fails to open stays in the list as null, so that index s still names the same
  // screen in both lists.
  for (auto& screen : link->screens) displays.push_back(XOpenDisplay(screen->xvfb->display().c_str()));
  double rounds = 0, spent = 0;
  while (!stop) {
    if (watching == 0) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      continue;
    }
    const double began = Now();
    for (size_t s = 0; s < displays.size(); ++s) {
      if (displays[s] == nullptr) continue;
      XImage* image = XGetImage(displays[s], DefaultRootWindow(displays[s]), kWindowW / 2, kWindowH / 2, 1, 1,
                                AllPlanes, ZPixmap);
      const double now = Now();
      if (image == nullptr) continue;
      const unsigned long p = XGetPixel(image, 0, 0);
      XDestroyImage(image);
      const int r = (p >> 16) & 0xff, g = (p >> 8) & 0xff;
      std::lock_guard<std::mutex> hold(lock);
      for (Client* c : link->screens[s]->clients) {
        if (r == link->r && g == link->g && std::isnan(c->pixelAt)) c->pixelAt = now - link->movedAt;
      }
    }
    // The pause is left out: the mean is the time one round of requests takes, which shows how
    // coarse the pixel times are.
    spent += Now() - began;
    ++rounds;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  *roundMs = rounds > 0 ? spent / rounds : 0;
  for (Display* d : displays) {
    if (d != nullptr) XCloseDisplay(d);
  }
}

// Counts the records on a link's group from a host beside the clients; the reserved bytes
// carry the server's frame counter when it sends one.
void Listen(const cltest::TestNetwork& net, Link* link, std::mutex& lock, std::atomic<bool>& stop,
            std::atomic<int>& ready) {
  const cltest::UdpPeer peer(net, link->listenerHost, cltest::MemberOf(Group(link->group), Port(link->group)));
  // The main thread waits until the sum reaches the number of links. A failure adds 1000, which
  // ends that wait at once and leaves a sum that can't equal the number: for two links, 1 + 1000
  // instead of 2.
  ready += peer.ok() ? 1 : 1000;
  bool started = false;
  uint32_t highest = 0;
  cltest::Bytes record;
  while (peer.ok() && !stop) {
    if (!peer.receive(&record, 50)) continue;
    // An OSC message is no record: it is counted, and it carries no counter.
    if (link->spec.peer == Peer::kOsc) {
      ++link->listened;
      continue;
    }
    // Datagrams of another size can't be decoded as a record and are not counted.
    if (record.size() != clrecord::kRecordSize) continue;
    const double now = Now();
    ++link->listened;
    const networkPacket got = clrecord::DecodeRecord(record.data());
    {
      std::lock_guard<std::mutex> hold(lock);
      if (got.red == link->r && got.green == link->g && std::isnan(link->wireAt)) link->wireAt = now - link->movedAt;
    }
    const uint32_t counter = clrecord::Counter(got);
    if (counter != 0) link->counters = true;
    // Counts the numbers skipped: after 10, a record with 14 adds 14 - 10 - 1 = 3. A record that
    // comes late is not taken off again, and the first one heard sets the starting point without a
    // gap.
    if (started && counter > highest + 1) link->gaps += counter - highest - 1;
    if (!started || counter > highest) highest = counter;
    started = true;
  }
}

// On failure it returns with what it has started still running; run then calls StopLink for each
// link, so pids must be stored as soon as they are known.
bool StartLink(const cltest::TestNetwork& net, Link* link) {
  const LinkSpec& spec = link->spec;
  // The clients first, so that each shows grey before the server sends.
  for (int i = 0; i < spec.clients; ++i) {
    // A new screen begins after every perScreen clients: 12 clients with 5 to a screen make
    // screens of 5, 5 and 2.
    if (i % spec.perScreen == 0) {
      link->screens.push_back(std::make_unique<Screen>());
      link->screens.back()->xvfb =
          std::make_unique<cltest::XvfbServer>(kPerRow * kWindowW, Rows(spec.perScreen) * kWindowH);
      if (!link->screens.back()->xvfb->ok()) {
        std::fprintf(stderr, "%s: Xvfb for the clients did not start\n", spec.name.c_str());
        return false;
      }
    }
    Screen* screen = link->screens.back().get();
    auto c = std::make_unique<Client>();
    c->host = link->listenerHost + 1 + i;
    c->screen = static_cast<int>(link->screens.size()) - 1;
    c->slot = i % spec.perScreen;
    c->dir.configure(false, Group(link->group), Port(link->group));
    const std::string fifo = c->dir.path() + "/console";
    if (mkfifo(fifo.c_str(), 0600) != 0) return false;
    // The reading end is opened before the client starts, as opening a FIFO for writing waits for
    // a reader. O_NONBLOCK lets this open return without a writer, and O_CLOEXEC keeps the
    // descriptor out of the programs started later.
    c->consoleFd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // Client 0 gets CPU places 2 and 3, client 1 places 4 and 5: the program on the even one, its
    // X server on the odd one.
    if (spec.ownCores) Pin(screen->xvfb->pid(), {UsableCpus().at(3 + 2 * i)});
    c->pid = Start(Command(spec, false, link->group), Joined(net.enter(c->host), CpuPrefix(spec, 2 + 2 * i)),
                   screen->xvfb->display(), c->dir.path(), fifo);
    if (c->pid <= 0) return false;
    // The plain pointer stays valid after the move below, which hands over ownership and leaves
    // the object where it is.
    screen->clients.push_back(c.get());
    link->clients.push_back(std::move(c));
  }
  // Tile each screen's windows as they appear: windows hidden under others are not redrawn.
  for (auto& screen : link->screens) {
    cltest::XClient x(screen->xvfb->display());
    std::set<unsigned long> known;
    for (Client* c : screen->clients) {
      // known holds the windows already placed, so the search waits for one that has not been
      // given to a client yet.
      cltest::PollUntil(30000, [&] { return (c->window = x.newTopLevel(known)) != 0; }, std::chrono::milliseconds(2));
      if (c->window == 0) {
        std::fprintf(stderr, "%s: a client's window did not appear; errors:\n%s\n",
                     spec.name.c_str(), cltest::ReadFile(c->dir.path() + "/errors.log").c_str());
        return false;
      }
      known.insert(c->window);
      XMoveWindow(x.display(), c->window, (c->slot % kPerRow) * kWindowW,
                  (c->slot / kPerRow) * kWindowH);
      // Waits until the X server has handled the move, so the window is in its tile before the
      // next one is looked for.
      XSync(x.display(), False);
    }
  }
  // Mapped is not drawn: wait until every client shows the grey of a client with nothing yet.
  for (auto& screen : link->screens) {
    cltest::XClient x(screen->xvfb->display());
    for (Client* c : screen->clients) {
      // Declared outside the check so that the last colour read is there for the error message.
      cltest::Rgb seen;
      if (!cltest::PollUntil(
              30000,
              [&] {
                return x.pixel(c->window, kWindowW / 2, kWindowH / 2, &seen) && seen == cltest::Rgb{200, 200, 200};
              },
              std::chrono::milliseconds(2))) {
        std::fprintf(stderr, "%s: a client's window stayed %s\n", spec.name.c_str(),
                     cltest::ToString(seen).c_str());
        return false;
      }
    }
  }
  // The server gets its own screen, and is started only now that all clients are grey: a colour
  // seen later must have come over the link.
  link->serverX = std::make_unique<cltest::XvfbServer>(640, 400);
  if (!link->serverX->ok()) return false;
  link->pointer = std::make_unique<cltest::XClient>(link->serverX->display());
  link->serverDir.configure(true, Group(link->group), Port(link->group));
  if (spec.ownCores) Pin(link->serverX->pid(), {UsableCpus().at(0)});
  link->server = Start(Command(spec, true, link->group), Joined(net.enter(link->serverHost), CpuPrefix(spec, 0)),
                       link->serverX->display(), link->serverDir.path(),
                       link->serverDir.path() + "/console.log");
  link->serverWindow = link->pointer->waitForOnlyTopLevel(30000);
  if (link->server <= 0 || link->serverWindow == 0) {
    std::fprintf(stderr, "%s: the server's window did not appear\n", spec.name.c_str());
    return false;
  }
  return true;
}

void StopLink(Link* link) {
  // Signal all first, then reap: a hundred clients should not wait on each other.
  for (auto& c : link->clients) {
    // The test matters: a client that never started has pid -1, and kill with -1 signals every
    // process the user may signal.
    if (c->pid > 0) kill(c->pid, SIGTERM);
  }
  if (link->server > 0) kill(link->server, SIGTERM);
  for (auto& c : link->clients) cltest::Stop(c->pid, 2000);
  cltest::Stop(link->server, 2000);
}

// Time on a CPU from the scheduler's own count (nanoseconds), finer than the clock ticks
// of /proc/PID/stat: an idle client uses a few milliseconds a second.
double OnCpuSeconds(pid_t pid) {
  // atof stops at the first space, so this takes the first figure alone.
  return std::atof(cltest::ReadFile("/proc/" + std::to_string(pid) + "/schedstat").c_str()) / 1e9;
}

// Time ready to run but waiting for a CPU, the second figure of the same count.
double RunQueueSeconds(pid_t pid) {
  double onCpu = 0, waited = 0;
  std::sscanf(cltest::ReadFile("/proc/" + std::to_string(pid) + "/schedstat").c_str(), "%lf %lf", &onCpu, &waited);
  return waited / 1e9;
}

}  // namespace

// Both clients run at the same time and are measured over the same interval, so noise of the
// machine falls on both. Results are appended to the caller's vectors, which are not cleared.
bool IdleClientCpu(const cltest::TestNetwork& net, const LinkSpec& spec, int rounds, double seconds,
                   std::vector<double>* ratios, std::vector<double>* programSeconds,
                   std::vector<double>* bareSeconds) {
  LinkSpec bareSpec = spec;
  bareSpec.peer = Peer::kBare;
  bareSpec.frameLock = false;
  for (int r = 0; r < rounds; ++r) {
    WindowProgram program(false, Group(0), Port(0));
    WindowProgram bare(false, Group(1), Port(1));
    if (!program.ready() || !bare.ready()) return false;
    // Each starts first in every other round.
    WindowProgram* order[2] = {&program, &bare};
    if (r % 2 == 1) std::swap(order[0], order[1]);
    for (WindowProgram* p : order) {
      const bool isBare = p == &bare;
      if (!p->start(Command(isBare ? bareSpec : spec, false, isBare ? 1 : 0), net.enter(isBare ? 1 : 0))) return false;
    }
    if (!program.waitForWindow(30000) || !bare.waitForWindow(30000)) {
      std::fprintf(stderr, "%s: an idle client's window did not appear\n", spec.name.c_str());
      return false;
    }
    // Past the start-up's own work.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    // Both counters are read back to back, here and at the end, so that the two intervals match
    // closely.
    const double p0 = OnCpuSeconds(program.pid()), b0 = OnCpuSeconds(bare.pid());
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double p1 = OnCpuSeconds(program.pid()), b1 = OnCpuSeconds(bare.pid());
    programSeconds->push_back(p1 - p0);
    bareSeconds->push_back(b1 - b0);
    // A round in which the bare client used no measurable time gives no ratio, so ratios can be
    // shorter than the other two lists. With 6 ms against 5 ms the ratio is 1.2.
    if (b1 > b0) ratios->push_back((p1 - p0) / (b1 - b0));
  }
  return true;
}

// 60 frames a second give 16.7 ms; a rate of 0 or less gives 0 instead of a division by zero.
double FrameMs(int fps) { return fps > 0 ? 1000.0 / fps : 0; }

// Two CPUs go to the server and the bench, and two to each client: 8 CPUs fit (8 - 2) / 2 = 3
// clients, and a ninth adds none. Below 8 the answer is 0.
int OwnCoresFit() {
  const int cpus = static_cast<int>(UsableCpus().size());
  return cpus < 8 ? 0 : (cpus - 2) / 2;
}

bool TakeLinkPrograms(int* argc, char** argv) {
  cltest::RequirePrivateNetwork();
  cltest::TakeProgramArguments(argc, argv);
  return cltest::HavePrograms(argv[0], {"colourlink", "bare_pair", "osc_pair"});
}

LinkBench::LinkBench(int hosts) : net_(hosts) {}

bool LinkBench::run(const std::vector<LinkSpec>& specs, int moves, std::vector<LinkFigures>* out) {
  std::vector<std::unique_ptr<Link>> owned;
  std::vector<Link*> links;
  int nextHost = 0;
  for (size_t k = 0; k < specs.size(); ++k) {
    owned.push_back(std::make_unique<Link>());
    Link* link = owned.back().get();
    link->spec = specs[k];
    link->group = static_cast<int>(k);
    link->serverHost = nextHost;
    link->listenerHost = nextHost + 1;
    // Hosts are handed out in blocks: a link with 3 clients takes 0 for the server, 1 for the
    // listener and 2 to 4 for the clients, and the next link begins at 5.
    nextHost += 2 + specs[k].clients;
    links.push_back(link);
  }
  if (nextHost > net_.hosts()) {
    std::fprintf(stderr, "the links need %d hosts, the network has %d\n", nextHost, net_.hosts());
    return false;
  }
  bool ok = true;
  // Fetched before the bench is pinned, both to plan from the full list and to restore it at the
  // end.
  const std::vector<int>& cpus = UsableCpus();
  bool ownCores = false;
  for (Link* link : links) {
    if (!link->spec.ownCores) continue;
    ownCores = true;
    // WatchAllPixels reads one window at the top left of each screen, so each client needs a
    // screen to itself.
    link->spec.perScreen = 1;
    // CPU places are counted from 0 for each link, so two links would land on the same CPUs.
    if (links.size() > 1 || link->spec.clients > OwnCoresFit()) {
      std::fprintf(stderr, "%s: %d clients on CPUs of their own need %d CPUs, one link at a time; there are %zu\n",
                   link->spec.name.c_str(), link->spec.clients, 2 * link->spec.clients + 2, cpus.size());
      ok = false;
    }
  }
  // The bench's own threads (and the X servers before they are placed) on a CPU of their own.
  if (ok && ownCores) Pin(0, {cpus.at(1)});
  // After a failure the remaining links are not started, but the ones that were must still be
  // stopped below.
  for (Link* link : links) ok = ok && StartLink(net_, link);

  // Guards the watched colour, its start time and the first sightings of all links.
  std::mutex lock;
  std::atomic<bool> stop{false};
  std::atomic<int> watching{0};
  std::atomic<int> listening{0};
  std::vector<std::thread> threads;
  if (ok) {
    threads.emplace_back([&] { ReadConsoles(links, lock, stop); });
    for (Link* link : links) {
      if (link->spec.ownCores) {
        // link is captured by value because it changes with the loop; what is captured by
        // reference outlives the threads, as they are joined before run returns.
        threads.emplace_back([&, link] { WatchAllPixels(link, lock, stop, watching, &link->pixelRoundMs); });
      } else {
        for (auto& screen : link->screens) {
          Screen* s = screen.get();
          threads.emplace_back([&, link, s] { WatchPixels(link, s, lock, stop, watching); });
        }
      }
      threads.emplace_back([&, link] { Listen(net_, link, lock, stop, listening); });
    }
    while (listening < static_cast<int>(links.size())) std::this_thread::yield();
    ok = listening == static_cast<int>(links.size());
    if (!ok) std::fprintf(stderr, "a listener could not join its group\n");
  }

  // Done even after a failed start, so the caller gets one entry for each link and nothing left
  // from an earlier run.
  out->assign(links.size(), LinkFigures());
  if (ok) {
    // Pointer input counts only once frames are shown; let the first ones pass.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::vector<double> cpuBefore;
    // The order of the samples is a contract with used() below, which walks the two lists by
    // position: server, its X server, the clients, then the clients' X servers. Change both
    // together.
    auto sampleCpu = [&] {
      std::vector<double> s;
      for (Link* link : links) {
        s.push_back(cltest::CpuSeconds(link->server));
        s.push_back(cltest::CpuSeconds(link->serverX->pid()));
        for (auto& c : link->clients) s.push_back(cltest::CpuSeconds(c->pid));
        for (auto& screen : link->screens) s.push_back(cltest::CpuSeconds(screen->xvfb->pid()));
      }
      return s;
    };
    std::vector<std::vector<long>> lostBefore;
    for (Link* link : links) {
      lostBefore.emplace_back();
      // The counter runs on from before the moves, so its value now is kept and subtracted at the
      // end.
      for (auto& c : link->clients) lostBefore.back().push_back(cltest::UdpCounter("RcvbufErrors", net_.hostPid(c->host)));
    }
    std::vector<long> listenedBefore, gapsBefore;
    std::vector<std::vector<long>> linesBefore;
    for (Link* link : links) {
      listenedBefore.push_back(link->listened);
      gapsBefore.push_back(link->gaps);
      linesBefore.emplace_back();
      for (auto& c : link->clients) linesBefore.back().push_back(c->lines);
    }
    cpuBefore = sampleCpu();
    std::vector<std::vector<double>> waitedBefore;
    for (Link* link : links) {
      waitedBefore.emplace_back();
      for (auto& c : link->clients) waitedBefore.back().push_back(RunQueueSeconds(c->pid));
    }
    const Clock::time_point start = Clock::now();

    for (int m = 0; m < moves; ++m) {
      // The pointer position is the colour expected at the clients, so both values must fit a
      // colour component: x is 10 to 239 and y 10 to 240. Move 0 gives (10, 10), move 1 gives (47,
      // 64). Successive moves always differ in x, so an old colour can't pass for the new one.
      const int x = 10 + (m * 37) % 230;
      const int y = 10 + (m * 53) % 230 + (m % 2);
      // Take turns: every link goes first as often as the others.
      for (size_t t = 0; t < links.size(); ++t) {
        // With three links, move 1 takes them in the order 1, 2, 0.
        Link* link = links[(m + t) % links.size()];
        LinkFigures& f = (*out)[(m + t) % links.size()];
        {
          // Old sightings are cleared and the new colour and start time set under one lock; a
          // reader that saw half of this could time the new colour from the old start.
          std::lock_guard<std::mutex> hold(lock);
          for (auto& c : link->clients) c->lineAt = c->pixelAt = NAN;
          link->wireAt = NAN;
          link->r = x;
          link->g = y;
          link->movedAt = Now();
        }
        ++watching;
        link->pointer->movePointer(link->serverWindow, x, y);
        const Clock::time_point moved = Clock::now();
        bool all = false;
        // Ends as soon as each client has both printed and shown the colour, or when time runs
        // out. The listener's sighting is not waited for, so a move it missed just adds nothing to
        // wireMs.
        while (!all && MillisSince(moved) < kSeenWithinMs) {
          std::this_thread::sleep_for(std::chrono::microseconds(200));
          std::lock_guard<std::mutex> hold(lock);
          all = true;
          for (auto& c : link->clients) all = all && !std::isnan(c->lineAt) && !std::isnan(c->pixelAt);
        }
        --watching;
        std::lock_guard<std::mutex> hold(lock);
        std::vector<double> lines, pixels;
        for (auto& c : link->clients) {
          if (std::isnan(c->lineAt)) ++f.unseenLines; else lines.push_back(c->lineAt);
          if (std::isnan(c->pixelAt)) ++f.unseenPixels; else pixels.push_back(c->pixelAt);
        }
        if (!std::isnan(link->wireAt)) f.wireMs.push_back(link->wireAt);
        f.lineMs.insert(f.lineMs.end(), lines.begin(), lines.end());
        f.pixelMs.insert(f.pixelMs.end(), pixels.begin(), pixels.end());
        // One entry per move, NAN when no client printed it, so that entry m of different links
        // belongs to the same move and can be paired.
        f.pairedLineMs.push_back(lines.empty() ? NAN : Quantile(lines, 0.5));
        // The spread is the last client's time minus the first's: 20, 26 and 31 ms give 11. With a
        // client missing the true last time is unknown, so the move is left out.
        if (pixels.size() == link->clients.size()) {
          f.spreadMs.push_back(Quantile(pixels, 1) - Quantile(pixels, 0));
        }
        // Closes the move, so that a sighting after this point matches nothing.
        link->r = link->g = -1;
      }
      // A pause between moves, so that the next one starts at no particular point of a frame.
      std::this_thread::sleep_for(std::chrono::milliseconds(5 + (m * 7) % 11));
    }

    const double seconds = MillisSince(start) / 1000.0;
    const std::vector<double> cpuAfter = sampleCpu();
    size_t i = 0;
    for (size_t k = 0; k < links.size(); ++k) {
      Link* link = links[k];
      LinkFigures& f = (*out)[k];
      f.seconds = seconds;
      // Gives the next process's use in cores: 1.5 s of CPU time over a 10 s run is 0.15. Each
      // call moves i on, so the calls below must keep the order of sampleCpu.
      auto used = [&] {
        const double cores = (cpuAfter[i] - cpuBefore[i]) / seconds;
        ++i;
        return cores;
      };
      f.serverCpu = used();
      f.serverXCpu = used();
      for (size_t c = 0; c < link->clients.size(); ++c) f.clientCpu.push_back(used());
      for (size_t s = 0; s < link->screens.size(); ++s) f.clientXCpu.push_back(used());
      for (size_t c = 0; c < link->clients.size(); ++c) {
        f.lostPerClient.push_back(cltest::UdpCounter("RcvbufErrors", net_.hostPid(link->clients[c]->host)) -
                                  lostBefore[k][c]);
      }
      for (size_t c = 0; c < link->clients.size(); ++c) {
        f.linesPerSecond.push_back((link->clients[c]->lines - linesBefore[k][c]) / seconds);
        // Milliseconds spent waiting for a CPU per second of the run: 0.02 s over 10 s gives 2.
        f.clientRunQueueMs.push_back((RunQueueSeconds(link->clients[c]->pid) - waitedBefore[k][c]) * 1000 / seconds);
      }
      f.listened = link->listened - listenedBefore[k];
      f.listenerGaps = link->counters ? link->gaps - gapsBefore[k] : -1;
    }
  }
  // The readers are joined before anything they use is stopped or destroyed, and before
  // pixelRoundMs is read.
  stop = true;
  for (std::thread& t : threads) t.join();
  for (size_t k = 0; k < links.size() && k < out->size(); ++k) (*out)[k].pixelRoundMs = links[k]->pixelRoundMs;
  for (Link* link : links) StopLink(link);
  // Gives the bench its CPUs back, so that a later run or measurement does not stay on one.
  if (ownCores) Pin(0, cpus);
  return ok;
}

}  // namespace clbench
