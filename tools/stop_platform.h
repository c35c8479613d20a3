// Ctrl-C and termination requests for the monitor: a flag its loop reads, set from the
// platform's signal handling. One file implements it per platform (posix_stop.cpp,
// win32_stop.cpp), chosen by tools/CMakeLists.txt.
#pragma once

namespace clmonitor {

// From now on SIGINT and SIGTERM (on Windows also Ctrl-C from the console) ask the monitor
// to stop instead of ending it, so that it can print its summary. A wait in progress is cut
// short on POSIX systems; elsewhere the loop sees the request within its bounded wait.
void WatchStopRequests();

// True once a stop was asked for.
bool StopRequested();

}  // namespace clmonitor
