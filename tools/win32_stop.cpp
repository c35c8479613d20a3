#include <csignal>

#include "stop_platform.h"

namespace clmonitor {

namespace {

volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

}  // namespace

void WatchStopRequests() {
  // No sigaction here: the C runtime runs the handler on Ctrl-C from a thread of its own,
  // and the monitor's bounded wait sees the flag within a tick.
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
}

bool StopRequested() { return g_stop != 0; }

}  // namespace clmonitor
