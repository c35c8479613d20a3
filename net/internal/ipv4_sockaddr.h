// What BSD sockets and Winsock spell alike: the conversions between the project's address
// types and sockaddr_in / in_addr, the address calls built on getaddrinfo and
// inet_ntop, and the text LastFailure gives. Private to the socket layer: a platform's
// source includes it after its own socket headers, and only one such source is built.
#pragma once

#include <cstdio>
#include <cstring>

#include "socket_platform.h"

namespace clnet {

namespace {

// "what: the system's reason" of the last failure a platform call kept.
char g_lastFailure[160] = "";

in_addr ToInAddr(Ipv4Address address) {
  in_addr out{};
  std::memcpy(&out.s_addr, address.octets, sizeof(out.s_addr));
  return out;
}

Ipv4Address FromInAddr(in_addr address) {
  Ipv4Address out;
  std::memcpy(out.octets, &address.s_addr, sizeof(out.octets));
  return out;
}

sockaddr_in ToSockaddr(const Endpoint& endpoint) {
  sockaddr_in out{};
  out.sin_family = AF_INET;
  out.sin_port = htons(endpoint.port);
  out.sin_addr = ToInAddr(endpoint.address);
  return out;
}

Endpoint FromSockaddr(const sockaddr_in& address) {
  return Endpoint{FromInAddr(address.sin_addr), ntohs(address.sin_port)};
}

}  // namespace

const char* LastFailure() { return g_lastFailure; }

bool ResolvesToIPv4(const char* name) {
  if (!name) return false;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  const int error = getaddrinfo(name, nullptr, &hints, &found);
  if (error != 0) {
    std::snprintf(g_lastFailure, sizeof g_lastFailure, "resolve %s: %s", name, gai_strerror(error));
    return false;
  }
  freeaddrinfo(found);
  return true;
}

void FormatDottedDecimal(Ipv4Address address, char* out) {
  // At most "255.255.255.255" and its NUL; Winsock's INET_ADDRSTRLEN is larger than the
  // kAddressTextSize bytes the caller promises.
  const in_addr raw = ToInAddr(address);
  if (!inet_ntop(AF_INET, &raw, out, kAddressTextSize)) out[0] = '\0';
}

}  // namespace clnet
