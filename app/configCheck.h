// colourlink --check: the configuration read as the program would read it, with the
// command line's overrides, and the group tried, without a window.
//
// Standard output, one "name: value" line each, in this order (values as the banner shows
// them):
//   data folder: DIR              the --data folder, or data/
//   role: server | client
//   group: ADDRESS                dotted decimal, as the link reads it; the text when it is
//                                 no address
//   port: N                       the port used
//   interface: ADDRESS | none (the system picks the network card)
//   server: ADDRESS | none (records from any sender are applied)
//   key: PATH                     only when a key is named (--key or <key>)
// Standard error: every problem and note, each the line the program itself would say
// ("colourlink: ..."), then the socket opened as the role opens it (linkSocket.h), on the
// interface in effect; for the server, the group joined there too, as the clients on this
// machine must, and a failure of that join said as theirs ("the server's socket opens, but
// a client on this machine cannot open its socket on ...").
#pragma once

#include "commandLine.h"

namespace clapp {

// Exit statuses: 0 when the program would run cleanly (no problem line), 1 otherwise,
// a --data folder that is missing or cannot be read and a key that is refused among them.
int RunCheck(const launchOptions& options);

}  // namespace clapp
