/*
 * Decides whether the calling thread's network namespace is private, and ends the process if it is
 * not. The checks run in turn and stop at the first that finds a reason, so *why names one cause.
 * An empty reason stands for success.
 */
#include "netns_guard.h"

#include <net/if.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace cltest {

bool InPrivateNetwork(std::string* why) {
  std::string reason;
  struct stat mine {}, init {};
  if (stat("/proc/thread-self/ns/net", &mine) == 0 && stat("/proc/1/ns/net", &init) == 0 &&
      mine.st_ino == init.st_ino && mine.st_dev == init.st_dev) {
    reason = "this process shares the network namespace of PID 1";
  }

  if (reason.empty()) {
    // thread-self: a thread may have moved to another namespace than the process.
    std::ifstream routes("/proc/thread-self/net/route");
    std::string line;
    std::getline(routes, line);  // header
    while (std::getline(routes, line)) {
      std::istringstream fields(line);
      std::string iface, destination;
      fields >> iface >> destination;
      if (destination == "00000000") {
        reason = "there is a default route through " + iface;
        break;
      }
    }
  }

  if (reason.empty()) {
    if (struct if_nameindex* names = if_nameindex()) {
      // The array ends with an entry of index 0. The break leaves just this loop, so the list is
      // still freed.
      for (struct if_nameindex* n = names; n->if_index != 0; ++n) {
        // "lo" must match in full but "cl" as a prefix: "cl0" passes and "eth0" is reported.
        if (std::strcmp(n->if_name, "lo") != 0 && std::strncmp(n->if_name, "cl", 2) != 0) {
          reason = std::string("interface ") + n->if_name + " is not one of the test network's";
          break;
        }
      }
      if_freenameindex(names);
    }
  }

  if (why) *why = reason;
  return reason.empty();
}

void RequirePrivateNetwork() {
  std::string why;
  if (InPrivateNetwork(&why)) return;
  std::fprintf(stderr,
               "refusing to run: this test opens sockets and must run inside a private network "
               "namespace (scripts/netns-run.sh), but %s\n",
               why.c_str());
  std::fflush(stderr);
  // _exit skips the stdio flush, hence the explicit one above.
  _exit(3);
}

}  // namespace cltest
