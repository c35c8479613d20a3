#include <csignal>

#include "signal_platform.h"

namespace clrunner {

namespace {

volatile std::sig_atomic_t stopSignalled = 0;
void onStopSignal(int) { stopSignalled = 1; }

}  // namespace

void CatchStopSignals() {
  // The C runtime runs the handler for Ctrl-C and Ctrl-Break on a thread of its own; the
  // loop sees the flag within a frame.
  std::signal(SIGINT, onStopSignal);
  std::signal(SIGTERM, onStopSignal);
  std::signal(SIGBREAK, onStopSignal);
}

bool StopSignalled() { return stopSignalled != 0; }

}  // namespace clrunner
