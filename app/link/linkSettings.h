// What an instance needs to know to link: its role, the group and port that all instances
// share, and the network card to use. The one reader of the two configuration files, for
// the program and the monitor alike.
//
// Role file "configuration/networkId.xml", network file "configuration/networkSettings.xml",
// both under the data folder (ofToDataPath). Both are read through one settings object, role
// file first, so a network file that cannot be opened leaves the role file's tree for the
// network values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "socket_platform.h"

namespace cllink {

extern const char kRoleFile[];
extern const char kNetworkFile[];

struct LinkSettings {
  bool amServer = false;          // "params:amServer" (default 0) is not 0
  std::string ip = "0.0.0.0";     // "params:network:ip" as written; printed as written
  clnet::Ipv4Address group;       // ip read as an address, when groupIsAddress
  bool groupIsAddress = false;    // ip is an address in the classic grammar (ParseIPv4Classic)
  bool groupIsPlain = true;       // ip is plain dotted decimal, as the address prints
  uint16_t portNum = 0;           // "params:network:port" (default 0), modulo 65536
  std::string interfaceText;      // "params:network:interface" as written; empty: the system picks
  std::string serverText;         // "params:network:server" as written; empty: records from any sender
  clnet::Ipv4Address server;      // serverText read as an address, when serverIsAddress
  bool serverIsAddress = false;   // serverText is a strict dotted-decimal address (ParseIPv4)
  // The room's key file (linkKey.h): --key as given, else "params:network:key", a relative
  // path read under the data folder. keyNamed with an empty path is a key that cannot be read.
  bool keyNamed = false;
  std::string keyPath;
};

struct LinkReading {
  LinkSettings settings;
  // The network values came from a file that was read: the network file, or the role file
  // in place of a network file that does not exist.
  bool networkRead = false;
  // Why the network file could not be read, when it could not ("" otherwise).
  std::string networkFailure;
  // What is wrong with the files, a line each for standard error (without the program's
  // prefix): files that cannot be read, elements missing or misspelt, values that cannot
  // work. Each says what the program does instead.
  std::vector<std::string> problems;
  // What works but may not be what was meant, a line each for standard error; no problem:
  // a group written otherwise than in plain dotted decimal and how it is read ("<ip> in ...
  // is "239.255.76.067", which is read as 239.255.76.55 ..."), a group in 224.0.0.0/24.
  std::vector<std::string> notes;
};

// Values given on the command line (--server or --client, --group, --port, --interface)
// that win over the files'. Each is read and checked as the file's value is: the group in
// the classic grammar, the port as a whole number kept to its low 16 bits, the interface
// as a strict dotted-decimal address (empty: the system picks). What is wrong with one is
// a problem line naming the option; what the files say about a value that an option
// replaces is not.
struct LinkOverrides {
  std::optional<bool> amServer;          // --server (true), --client (false)
  std::optional<std::string> ip;         // --group ADDRESS
  std::optional<std::string> port;       // --port N, as typed
  std::optional<std::string> interfaceText;  // --interface ADDRESS
  std::optional<std::string> keyPath;        // --key FILE
};

// Whether `folder`, given with --data, can serve as the data folder: it exists, is a folder
// and can be listed. False with *why set to the line to say ("no folder 'x' for --data (No
// such file or directory)", "cannot read the folder 'x' given with --data (Permission
// denied)"); a mistyped or unreadable folder would otherwise start an instance on the
// defaults.
bool UsableDataFolder(const std::string& folder, std::string* why);

// Reads both files, then takes the overrides. Never fails: whatever is missing takes its
// default.
LinkReading ReadLinkSettings(const LinkOverrides& overrides = LinkOverrides());

// The dotted-decimal text of an address ("239.255.76.55").
std::string DottedDecimal(clnet::Ipv4Address address);

// The "group:port" text that diagnostics name the link by.
std::string Where(const LinkSettings& settings);

}  // namespace cllink
