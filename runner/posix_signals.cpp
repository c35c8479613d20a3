#include <signal.h>

#include <initializer_list>

#include "signal_platform.h"

namespace clrunner {

namespace {

volatile sig_atomic_t stopSignalled = 0;
void onStopSignal(int) { stopSignalled = 1; }

}  // namespace

void CatchStopSignals() {
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  // Restarted calls: Xlib's reads and the loop's sleeps go on, and the loop sees the flag
  // within a frame.
  action.sa_flags = SA_RESTART;
  // Every signal whose default action ends the process without a fault: a service
  // manager's stop, a terminal's, and those a script may send by mistake.
  for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
                           SIGXFSZ, SIGPOLL, SIGPWR}) {
    sigaction(signal, &action, nullptr);
  }
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) sigaction(signal, &action, nullptr);
}

bool StopSignalled() { return stopSignalled != 0; }

}  // namespace clrunner
