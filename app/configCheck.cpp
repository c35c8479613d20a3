#include "configCheck.h"

#include <cstdio>
#include <string>

#include "diagnostics.h"
#include "keyedLink.h"
#include "linkSettings.h"
#include "ofDataPath.h"
#include "ofxUDPManager.h"

namespace clapp {

namespace {

void Show(const char* name, const std::string& value) { std::printf("%s: %s\n", name, value.c_str()); }

// Opens a socket on the group as the role does; false with the program's line said.
bool TryOpen(const cllink::LinkSettings& link, bool asServer, const char* role) {
  ofxUDPManager socket;
  socket.SetBindFailureLine(false);
  socket.Create();
  const std::string where = cllink::Where(link);
  if (!link.interfaceText.empty() && !socket.SetMulticastInterface(link.interfaceText.c_str())) {
    cldiag::Say("the %s cannot open its socket on %s: no network card of this machine has the address %s (see "
                "ip -4 addr); it tries again every frame",
                role, where.c_str(), link.interfaceText.c_str());
    return false;
  }
  if (asServer ? socket.ConnectMcast(link.group, link.portNum) : socket.BindMcast(link.group, link.portNum)) {
    return true;
  }
  cldiag::Say("the %s cannot open its socket on %s (%s); it tries again every frame", role, where.c_str(),
              clnet::LastFailure());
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
  Show("group", link.ip);
  Show("port", std::to_string(link.portNum));
  Show("interface", link.interfaceText.empty() ? "none (the system picks the network card)" : link.interfaceText);
  Show("server", server.empty() ? "none (records from any sender are applied)" : server);
  if (link.keyNamed) Show("key", link.keyPath);
  std::fflush(stdout);

  bool clean = reading.problems.empty();
  for (const std::string& line : reading.problems) cldiag::Say("%s", line.c_str());
  // The key is read as the program reads it, and a refusal is said in its words.
  keyedLink key;
  key.load(link);
  if (key.refused()) clean = false;
  // A group that is no address opens no socket, and the reader has said so.
  if (!link.groupIsAddress) return 1;
  const char* role = link.amServer ? "server" : "client";
  if (!TryOpen(link, link.amServer, role)) return 1;
  // A server's socket opens without a route for multicast; its clients' joins would not.
  if (link.amServer && !TryOpen(link, false, "client")) clean = false;
  return clean ? 0 : 1;
}

}  // namespace clapp
