// The monitor's web page and its API, served read-only on threads of their own so that no
// client, however slow or numerous, holds up the monitor's listening or its table: the
// monitor hands over a snapshot of the table and never waits on a client.
//
//   GET /             the page (screen_page.cpp), with the snapshot of the moment inside
//   GET /api/screens  the snapshot: ScreenTable::json
//   GET /events       Server-Sent Events: one "data:" event per new snapshot, at most
//                     kMaxEventsPerSecond a second, and a comment line every second
//                     without one
//
// What a client can cost is bounded (Limits): connections, event streams (fewer than
// connections, so open pages leave room for the API), the memory of one connection (a
// request's head must fit in it), the time a request's head may take to arrive, and the
// time a connection may sit idle. When the connections are nearly all taken, the oldest one
// still sending its head is dropped for a newcomer.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace clmonitor {

// The page's HTML.
const char* ScreenPage();

// `json` made safe inside a <script> element of a page: <, > and & as JSON escapes, which
// read back as the same text.
std::string ForScript(const std::string& json);

// Whether `host` (a Host header: name or address, with or without a port) names this
// machine's loopback: localhost, a name under .localhost, 127.0.0.0/8 or [::1].
bool IsLoopbackHost(const std::string& host);

struct WebLimits {
  int connections = 128;
  int streams = 32;
  int headSeconds = 5;  // from a connection's start, or its last answer, to a whole head
  int idleSeconds = 5;  // without a byte either way
  std::size_t connectionBytes = 16384;
  int backlog = 128;
  // "connections=16,streams=4,head=2" (any of them; the rest keep their defaults), for
  // tests and for a crowded room; null or empty: the defaults. False on a bad text.
  bool read(const char* text);
};

class ScreenWeb {
 public:
  static constexpr int kMaxEventsPerSecond = 10;

  using Limits = WebLimits;
  struct Impl;

  explicit ScreenWeb(const Limits& limits = Limits());
  ~ScreenWeb();  // stops
  ScreenWeb(const ScreenWeb&) = delete;
  ScreenWeb& operator=(const ScreenWeb&) = delete;

  // Binds `address`:`port` (0: one the system picks) for itself alone and starts serving.
  // False with *why set when the address cannot be bound, as when another program serves
  // on it.
  bool start(const std::string& address, int port, std::string* why);
  // Before start: every request must then carry an Authorization header that `admits`
  // takes (given "" when there is none); the rest are answered 401 with `challenge` as
  // their WWW-Authenticate header. Without it every request is answered.
  void requireAuthorization(std::function<bool(const std::string&)> admits, std::string challenge);
  // The port bound, once started.
  int port() const;
  // The latest snapshot, a JSON document; returns at once.
  void publish(std::string snapshot);
  // Ends every stream and the serving threads.
  void stop();

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace clmonitor
