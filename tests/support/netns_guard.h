// Refuses to let a test open a socket outside a private network namespace: on this
// machine a multicast datagram sent from the host's own namespace would leave through
// its real interface.
#pragma once

#include <string>

namespace cltest {

// True when the process is in a network namespace of its own (not that of PID 1, no
// default route, only loopback and the test network's "cl*" interfaces). *why says what
// failed otherwise.
bool InPrivateNetwork(std::string* why);

// Prints the reason and ends the process with status 3 unless InPrivateNetwork().
void RequirePrivateNetwork();

}  // namespace cltest
