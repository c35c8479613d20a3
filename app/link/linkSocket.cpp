#include "linkSocket.h"

#include <cstdio>

namespace cllink {

OpenResult OpenLinkSocket(ofxUDPManager* socket, const SocketPlan& plan) {
  OpenResult result;
  if (plan.fresh) socket->Close();
  socket->Create();  // nothing when a socket is still held
  socket->SetBindFailureLine(plan.sayBindFailure);
  // A choice that cannot work fails a join or a send's set-up after the bind step, as a
  // wrong group does; a report socket gives up before it binds.
  result.cardFound = !*plan.card || socket->SetMulticastInterface(plan.card);
  switch (plan.use) {
    case SocketUse::kJoin:
      socket->SetSourceFilter(plan.source);
      result.open = socket->BindMcast(plan.group, plan.port);
      break;
    case SocketUse::kSendToGroup:
      result.open = socket->ConnectMcast(plan.group, plan.port);
      break;
    case SocketUse::kReport:
      result.open = result.cardFound && socket->Bind(0) && socket->SetTTL(1) && socket->Connect(plan.group, plan.port);
      break;
  }
  result.open = result.open && result.cardFound;
  if (!result.open) std::snprintf(result.failure, sizeof result.failure, "%s", clnet::LastFailure());
  return result;
}

std::string WhyNotOpen(const OpenResult& result, const std::string& card) {
  return result.cardFound ? std::string(result.failure) : "no network card of this machine has the address " + card;
}

std::string CannotOpen(const OpenResult& result, const std::string& where, const std::string& card) {
  const std::string start = "cannot open its socket on " + where;
  return result.cardFound ? start + " (" + result.failure + ")" : start + ": " + WhyNotOpen(result, card) + " (see ip -4 addr)";
}

}  // namespace cllink
