#include "configCheck.h"

#include <cstdio>
#include <string>

#include "diagnostics.h"
#include "keyedLink.h"
#include "linkSettings.h"
#include "linkSocket.h"
#include "ofDataPath.h"
#include "ofxUDPManager.h"

namespace clapp {

namespace {

void Show(const char* name, const std::string& value) { std::printf("%s: %s\n", name, value.c_str()); }

// Opens a socket on the group as `use` says, as the role does; false with the line said.
// `subject` starts it ("the client"), `next` ends it (what the program would do).
bool TryOpen(const cllink::LinkSettings& link, cllink::SocketUse use, const char* subject, const char* next) {
  ofxUDPManager socket;
  cllink::SocketPlan plan;
  plan.use = use;
  plan.group = link.group;
  plan.port = link.portNum;
  plan.card = link.interfaceText.c_str();
  const cllink::OpenResult result = cllink::OpenLinkSocket(&socket, plan);
  if (result.open) return true;
  cldiag::Say("%s %s; %s", subject, cllink::CannotOpen(result, cllink::Where(link), link.interfaceText).c_str(),
              next);
  return false;
}

}  // namespace

int RunCheck(const launchOptions& options) {
  std::string why;
  if (!options.dataDir.empty()) {
    if (!cllink::UsableDataFolder(options.dataDir, &why)) {
      cldiag::Say("%s", why.c_str());
      return 1;
    }
    ofSetDataPathRoot(options.dataDir);
  }
  const cllink::LinkReading reading = cllink::ReadLinkSettings(options.link);
  const cllink::LinkSettings& link = reading.settings;
  const std::string server = !options.serverAddress.empty() ? options.serverAddress
                             : link.serverIsAddress        ? link.serverText
                                                           : std::string();
  Show("data folder", options.dataDir.empty() ? std::string("data/") : options.dataDir);
  Show("role", link.amServer ? "server" : "client");
  Show("group", link.groupIsAddress ? cllink::DottedDecimal(link.group) : link.ip);
  Show("port", std::to_string(link.portNum));
  Show("interface", link.interfaceText.empty() ? "none (the system picks the network card)" : link.interfaceText);
  Show("server", server.empty() ? "none (records from any sender are applied)" : server);
  if (link.keyNamed) Show("key", link.keyPath);
  std::fflush(stdout);

  bool clean = reading.problems.empty();
  for (const std::string& line : reading.problems) cldiag::Say("%s", line.c_str());
  for (const std::string& line : reading.notes) cldiag::Say("%s", line.c_str());
  // The key is read as the program reads it, and a refusal is said in its words.
  keyedLink key;
  key.load(link);
  if (key.refused()) clean = false;
  // A group that is no address opens no socket, and the reader has said so.
  if (!link.groupIsAddress) return 1;
  const char* next = "it tries again every frame";
  if (!link.amServer) return TryOpen(link, cllink::SocketUse::kJoin, "the client", next) && clean ? 0 : 1;
  if (!TryOpen(link, cllink::SocketUse::kSendToGroup, "the server", next)) return 1;
  // A server's socket opens without a route for multicast; the joins of clients on this
  // machine would not.
  if (!TryOpen(link, cllink::SocketUse::kJoin, "the server's socket opens, but a client on this machine",
               "it would try again every frame")) {
    clean = false;
  }
  return clean ? 0 : 1;
}

}  // namespace clapp
