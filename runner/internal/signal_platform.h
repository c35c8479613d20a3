// Stop requests from outside (a service manager's SIGTERM, Ctrl-C, a closed terminal's
// SIGHUP) turned into a flag that the frame loop reads, so that the program ends through
// its exit path instead of the signal's default action. One file per platform, chosen by
// runner/CMakeLists.txt: posix_signals.cpp or win32_signals.cpp.
#pragma once

namespace clrunner {

// From now on every signal whose default action ends the process without a fault
// (SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
// SIGXFSZ, SIGPOLL, SIGPWR and the real-time signals; Windows: SIGTERM, Ctrl-C and
// Ctrl-Break) sets the flag instead of ending the process.
void CatchStopSignals();

// True once one of them arrived.
bool StopSignalled();

}  // namespace clrunner
