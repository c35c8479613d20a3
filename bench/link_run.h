// A colour link measured from outside, as the people in the room see it: one server and N
// clients, each on a test host of its own (network namespaces on one bridge), the server's
// window on an Xvfb of its own and the clients' windows tiled over a few shared Xvfb
// servers (25 to a screen, or LinkSpec::perScreen). The pointer moves over the server's window through XTest; each
// client's console line and its window's centre pixel are watched for the new colour, and
// a listener on a host beside the clients counts the records on the group. Several links
// can run at once, each on a group of its own, taking turns move by move, so that the
// machine's load falls on all of them alike.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "testnet.h"

namespace clbench {

// The programs a link runs: colourlink, the bare GLUT pair (bare_pair), or the same pair
// on an OSC library (osc_pair).
enum class Peer { kColourlink, kBare, kOsc };

struct LinkSpec {
  std::string name;  // for the report, e.g. "colourlink"
  Peer peer = Peer::kColourlink;
  bool frameLock = false;  // colourlink's clients with --frame-lock
  int clients = 1;
  int fps = 0;       // frame-rate cap; 0: as fast as it goes
  int perScreen = 25;  // client windows on one shared X server, 5 to a row
  bool sendOnInput = false;  // colourlink's server with --send-on-input
  int clientFps = 0;         // colourlink's clients at another cap; 0: fps
  // Each client and its own X server (perScreen 1) on a CPU each of their own, the server
  // and its X server on another, the bench's threads on another again (taskset and
  // sched_setaffinity over the CPUs this process may use); one thread reads every client's
  // pixel in turn instead of one per X server. Other programs of the machine are not kept
  // off those CPUs.
  bool ownCores = false;
};

// How many clients fit on CPUs of their own, two to a client and its X server, beside the
// server's and the bench's: 0 below 8 CPUs.
int OwnCoresFit();

struct LinkFigures {
  std::vector<double> lineMs;    // pointer moved to a client's line with the new colour, per move and client
  std::vector<double> pixelMs;   // the same to the client's window showing it
  std::vector<double> spreadMs;  // per move: first to last client showing the new colour
  // Per move: pointer moved to the first record of the new colour heard beside the clients
  // (colourlink and the bare pair; the OSC pair's messages are not read).
  std::vector<double> wireMs;
  // Per move: the median line time over the clients, NaN when none showed it; entry m of
  // each link ran in the same turn, so they pair across links.
  std::vector<double> pairedLineMs;
  int unseenLines = 0;           // (move, client) that showed no line or pixel within 2 s
  int unseenPixels = 0;
  std::vector<long> lostPerClient;  // the kernel's RcvbufErrors on each client's host
  long listened = 0;             // records the listener got while the moves ran
  long listenerGaps = -1;        // frame counters skipped over; -1: the records carry none
  std::vector<double> linesPerSecond;  // per client: its colour lines, at most one a frame
  double seconds = 0;            // how long the moves ran
  double serverCpu = 0;          // cores used, while the moves ran
  std::vector<double> clientCpu; // per client
  double serverXCpu = 0;         // the server's X server
  std::vector<double> clientXCpu;  // per client X server (pixel reads included)
  // With ownCores: the pixel reader's mean time for one round of every client, which with
  // its pause bounds the pixel times' resolution.
  double pixelRoundMs = 0;
  // Per client: milliseconds a second it was ready to run but waited for a CPU (the
  // scheduler's own count, /proc/PID/schedstat), while the moves ran.
  std::vector<double> clientRunQueueMs;
};

class LinkBench {
 public:
  // Builds a test network for up to `hosts` hosts: each link needs its clients plus two
  // (server and listener).
  explicit LinkBench(int hosts);
  bool ok() const { return net_.ok(); }
  std::string error() const { return net_.error(); }

  // Starts every link, makes `moves` pointer moves on each (in turns), stops them and fills
  // *out, one entry per link. False, with a message on standard error, when a link did not
  // come up.
  bool run(const std::vector<LinkSpec>& links, int moves, std::vector<LinkFigures>* out);
  const cltest::TestNetwork& network() const { return net_; }

 private:
  cltest::TestNetwork net_;
};

double FrameMs(int fps);  // one frame at the cap, in milliseconds

// CPU seconds a client of `spec` uses alone, with no server, over `seconds`, against the
// bare pair's client beside it: both on test hosts of `net` (hosts 0 and 1) and Xvfb servers
// of their own, at the same time. Per round, the ratio colourlink / bare; false when a
// program did not come up.
bool IdleClientCpu(const cltest::TestNetwork& net, const LinkSpec& spec, int rounds, double seconds,
                   std::vector<double>* ratios, std::vector<double>* programSeconds,
                   std::vector<double>* bareSeconds);

// For the mains of the link benchmarks: stops the process outside a private network
// namespace, and takes the programs a link starts (colourlink, with --fps for
// its cap, bare_pair and osc_pair, as --program=NAME=PATH) out of the command line. False, with a message, when
// one of them is missing.
bool TakeLinkPrograms(int* argc, char** argv);

}  // namespace clbench
