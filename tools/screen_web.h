// The monitor's web page and its API, served read-only on threads of their own so that no
// client, however slow or numerous, holds up the monitor's listening or its table: the
// monitor hands over a snapshot of the table and never waits on a client.
//
//   GET /             the page (screen_page.cpp), with the snapshot of the moment inside
//   GET /api/screens  the snapshot: ScreenTable::json
//   GET /events       Server-Sent Events: one "data:" event per new snapshot, at most
//                     kMaxEventsPerSecond a second, and a comment line every second
//                     without one
#pragma once

#include <memory>
#include <string>

namespace clmonitor {

// The page's HTML.
const char* ScreenPage();

class ScreenWeb {
 public:
  static constexpr int kMaxEventsPerSecond = 10;

  ScreenWeb();
  ~ScreenWeb();  // stops
  ScreenWeb(const ScreenWeb&) = delete;
  ScreenWeb& operator=(const ScreenWeb&) = delete;

  // Binds `address`:`port` (0: one the system picks) and starts serving. False with *why
  // set when the address cannot be bound.
  bool start(const std::string& address, int port, std::string* why);
  // The port bound, once started.
  int port() const;
  // The latest snapshot, a JSON document; returns at once.
  void publish(std::string snapshot);
  // Ends every stream and the serving threads.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace clmonitor
