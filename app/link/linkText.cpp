#include "linkText.h"

#include <cerrno>
#include <cstdlib>

#include "socket_platform.h"

namespace cllink {

bool ParseWhole(const std::string& text, long low, long high, long* out) {
  // strtol would also take white space and a plus sign in front: " 5" and "5 " are alike
  // refused, as every number a person types is read the same way.
  const std::size_t digits = text[0] == '-' ? 1 : 0;
  if (text.size() == digits || text[digits] < '0' || text[digits] > '9') return false;
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || value < low || value > high) return false;
  *out = value;
  return true;
}

bool IsMulticastGroup(const std::string& text) {
  clnet::Ipv4Address address;
  return clnet::ParseIPv4Classic(text.c_str(), &address) && address.IsMulticast();
}

bool ParseStatusPlace(const std::string& text, clnet::Ipv4Address* group, long* port) {
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos) return false;
  clnet::Ipv4Address address;
  long number = 0;
  if (!clnet::ParseIPv4(text.substr(0, colon).c_str(), &address) || !address.IsMulticast()) return false;
  if (!ParseWhole(text.substr(colon + 1), 1, 65535, &number)) return false;
  *group = address;
  *port = number;
  return true;
}

}  // namespace cllink
