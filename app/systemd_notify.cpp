/*
 * Reads what the service manager wants from the environment and passes notifications on through
 * libsystemd.
 */
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "notify_platform.h"

namespace {

// A whole positive number of the environment, else 0.
int64_t NumberOf(const char* name) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text < '0' || *text > '9') return 0;
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(text, &end, 10);
  // Trailing text, overflow and zero all give 0, so "30s" counts as no number.
  return errno == 0 && *end == '\0' && value > 0 ? value : 0;
}

}  // namespace

bool clapp::ServiceManagerListens() {
  const char* socket = std::getenv("NOTIFY_SOCKET");
  return socket != nullptr && *socket != '\0';
}

int64_t clapp::ServiceWatchdogMicros() {
  if (std::getenv("WATCHDOG_PID") != nullptr) {
    const int64_t pid = NumberOf("WATCHDOG_PID");
    if (pid != getpid() && pid != getppid()) return 0;
  }
  return NumberOf("WATCHDOG_USEC");
}

// The 0 leaves NOTIFY_SOCKET in the environment, which later calls need to reach the manager.
void clapp::NotifyServiceManager(const char* lines) { sd_notify(0, lines); }
