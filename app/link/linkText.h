// Numbers and addresses as people type them on a command line, read the same way by the
// program and the monitor.
#pragma once

#include <string>

#include "socket_platform.h"

namespace cllink {

// A whole decimal number from low to high, an optional minus sign and digits with nothing
// before or after them (no white space, no plus sign): true and *out set; otherwise false
// and *out untouched.
bool ParseWhole(const std::string& text, long low, long high, long* out);

// True when text is a multicast group in the classic address grammar (see
// clnet::ParseIPv4Classic), as the program reads the group from its network file.
bool IsMulticastGroup(const std::string& text);

// "GROUP:PORT" as --status takes it, the same for the program and the monitor: a multicast
// group in strict dotted decimal and a whole port from 1 to 65535. True and the two set;
// otherwise false and both untouched.
bool ParseStatusPlace(const std::string& text, clnet::Ipv4Address* group, long* port);

}  // namespace cllink
