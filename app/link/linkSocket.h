// Opening the link's sockets: the one place that knows the steps for each use and the one
// wording of what went wrong, for the program (server and client), --check, the status
// reports and colourlink-monitor. Each caller adds only its own prefix and what it does next.
//
// Nothing here prints on standard output except BindMcast's "can't bind to port \n", and
// that only when the plan asks for it (the client's attempts); nothing on standard error.
#pragma once

#include <cstdint>
#include <string>

#include "ofxUDPManager.h"
#include "socket_platform.h"

namespace cllink {

enum class SocketUse {
  kJoin,         // bind the group's port on every local address and join the group
  kSendToGroup,  // bind the group's port, time-to-live 1, the group as destination
  kReport,       // a port the system picks, time-to-live 1, the group as destination
};

struct SocketPlan {
  SocketUse use = SocketUse::kJoin;
  clnet::Ipv4Address group;   // already read; nothing is looked up
  uint16_t port = 0;          // the group's port
  const char* card = "";      // the chosen interface's address as given; "": the system picks
  const char* source = "";    // kJoin: only this sender's datagrams where the system can; "": all
  bool sayBindFailure = false;  // kJoin: BindMcast prints "can't bind to port \n" on a failed bind
  // Close the socket held and open a new one. False: a socket held and never tried is used
  // as it is, with the options its owner set on it (a receive buffer's size).
  bool fresh = true;
};

struct OpenResult {
  bool open = false;
  bool cardFound = true;    // false: no local interface holds the chosen address, or it is none
  char failure[160] = "";   // clnet::LastFailure() of a failed attempt; no allocation
};

// Closes the socket `socket` holds and opens a fresh one (unless plan.fresh is false and one
// is held), and sets it up as `plan` says. A fresh socket for every retry: one that failed
// after its bind step can never bind again.
OpenResult OpenLinkSocket(ofxUDPManager* socket, const SocketPlan& plan);

// Why an attempt failed: "no network card of this machine has the address CARD" or the
// system's reason ("join group: No such device").
std::string WhyNotOpen(const OpenResult& result, const std::string& card);
// The line's core, after its subject ("the client "): "cannot open its socket on WHERE: no
// network card of this machine has the address CARD (see ip -4 addr)", or "cannot open its
// socket on WHERE (REASON)". WHERE is "group:port".
std::string CannotOpen(const OpenResult& result, const std::string& where, const std::string& card);

}  // namespace cllink
