// The service manager that watches the program, behind an interface that names no type of
// the platform. One file per platform, chosen by app/CMakeLists.txt: systemd_notify.cpp
// (libsystemd's sd_notify) or none_notify.cpp (Windows: no such manager; nothing changes).
#pragma once

#include <cstdint>

namespace clapp {

// True when a service manager asked to hear from the program (systemd: NOTIFY_SOCKET is
// set).
bool ServiceManagerListens();

// The time within which the manager wants a keep-alive, in microseconds; 0 for none. Under
// systemd, WATCHDOG_USEC, when WATCHDOG_PID is unset or names this process or its parent:
// under colourlink-xinit@.service the unit's main process is xinit, whose client this is.
int64_t ServiceWatchdogMicros();

// One notification: lines of "NAME=value" ("READY=1", "STATUS=...", "WATCHDOG=1"). Says
// nothing when it cannot be delivered.
void NotifyServiceManager(const char* lines);

}  // namespace clapp
