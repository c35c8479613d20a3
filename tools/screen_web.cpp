#include "screen_web.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif
#include <microhttpd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <list>
#include <mutex>
#include <thread>

namespace clmonitor {

namespace {

using Clock = std::chrono::steady_clock;
using Text = std::shared_ptr<const std::string>;

// A thread per connection: an event stream may then wait for the next snapshot in its
// reader. The stacks are small, as nothing deep runs on them.
constexpr std::size_t kThreadStackBytes = 256 * 1024;
constexpr int kWatchEveryMs = 200;

bool IsLoopbackAddress(const std::string& address) {
  in_addr parsed{};
  return inet_pton(AF_INET, address.c_str(), &parsed) == 1 && (ntohl(parsed.s_addr) >> 24) == 127;
}

// One connection as the watch sees it.
struct Peer {
  MHD_socket fd;
  Clock::time_point since;  // its start, or its last answer
  bool inHead = true;       // waiting for (the rest of) a request's head
  bool dropped = false;     // shut down by the watch; MHD closes it
};

// What the reader of an answer needs: the text and how far it got.
struct Body {
  Text text;
};

ssize_t ReadBody(void* cls, uint64_t pos, char* buf, size_t max) {
  const std::string& text = *static_cast<Body*>(cls)->text;
  if (pos >= text.size()) return MHD_CONTENT_READER_END_OF_STREAM;
  const size_t n = std::min(max, text.size() - static_cast<size_t>(pos));
  std::memcpy(buf, text.data() + pos, n);
  return static_cast<ssize_t>(n);
}

void FreeBody(void* cls) { delete static_cast<Body*>(cls); }

}  // namespace

std::string ForScript(const std::string& json) {
  std::string out;
  out.reserve(json.size());
  for (char c : json) {
    // Outside strings a JSON document holds none of these, so every one is in a string,
    // where the escape reads back as the character.
    if (c == '<') {
      out += "\\u003c";
    } else if (c == '>') {
      out += "\\u003e";
    } else if (c == '&') {
      out += "\\u0026";
    } else {
      out += c;
    }
  }
  return out;
}

bool IsLoopbackHost(const std::string& hostHeader) {
  std::string host = hostHeader;
  if (!host.empty() && host[0] == '[') {
    const size_t end = host.find(']');
    if (end == std::string::npos) return false;
    const std::string rest = host.substr(end + 1);
    if (!rest.empty() && (rest[0] != ':' || rest.find_first_not_of("0123456789", 1) != std::string::npos)) return false;
    return host.substr(1, end - 1) == "::1";
  }
  const size_t colon = host.find(':');
  if (colon != std::string::npos) {
    if (host.find_first_not_of("0123456789", colon + 1) != std::string::npos) return false;
    host.erase(colon);
  }
  if (!host.empty() && host.back() == '.') host.pop_back();
  std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const std::string suffix = ".localhost";
  if (host == "localhost") return true;
  if (host.size() > suffix.size() && host.compare(host.size() - suffix.size(), suffix.size(), suffix) == 0) return true;
  // Only the dotted form: other spellings of a number are no address a browser keeps.
  if (host.find_first_not_of("0123456789.") != std::string::npos || std::count(host.begin(), host.end(), '.') != 3) {
    return false;
  }
  return IsLoopbackAddress(host);
}

bool WebLimits::read(const char* text) {
  if (text == nullptr) return true;
  std::string rest = text;
  while (!rest.empty()) {
    const size_t comma = rest.find(',');
    const std::string item = rest.substr(0, comma);
    rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
    const size_t equals = item.find('=');
    if (equals == std::string::npos) return false;
    const std::string name = item.substr(0, equals);
    char* end = nullptr;
    const long value = std::strtol(item.c_str() + equals + 1, &end, 10);
    if (end == item.c_str() + equals + 1 || *end != '\0' || value < 1 || value > 1000000) return false;
    if (name == "connections") {
      connections = static_cast<int>(value);
    } else if (name == "streams") {
      streams = static_cast<int>(value);
    } else if (name == "head") {
      headSeconds = static_cast<int>(value);
    } else if (name == "idle") {
      idleSeconds = static_cast<int>(value);
    } else if (name == "memory") {
      connectionBytes = static_cast<std::size_t>(value);
    } else {
      return false;
    }
  }
  return streams < connections;
}

struct ScreenWeb::Impl {
  Limits limits;
  MHD_Daemon* daemon = nullptr;
  bool loopback = false;
  int port = 0;
  std::function<bool(const std::string&)> admits;  // null: every request is answered
  std::string challenge;

  std::mutex mutex;
  std::condition_variable changed;
  Text snapshot = std::make_shared<const std::string>(
      R"({"instances":[],"flags":[],"ignored":{"malformed":0,"oversized":0,"foreign":0}})");
  uint64_t version = 0;
  std::atomic<bool> stopping{false};
  int streams = 0;

  std::mutex peersMutex;
  std::list<Peer> peers;  // oldest first
  std::condition_variable watchWake;
  std::thread watch;

  Text current(uint64_t* seen = nullptr) {
    std::lock_guard<std::mutex> lock(mutex);
    if (seen) *seen = version;
    return snapshot;
  }

  static void Drop(Peer& peer) {
    if (peer.dropped) return;
    peer.dropped = true;
#ifdef _WIN32
    shutdown(peer.fd, SD_BOTH);
#else
    shutdown(peer.fd, SHUT_RDWR);
#endif
  }

  // A newcomer while the connections are nearly all taken: the oldest one still in its
  // head makes room, so that idle or slow connections cannot keep a real client out.
  void started(MHD_Connection* connection, void** context) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    std::lock_guard<std::mutex> lock(peersMutex);
    // A quarter of the places stays free for what comes next, as a dropped connection takes
    // a moment to close and the library refuses any beyond its bound.
    const size_t spare = static_cast<size_t>(std::max(4, limits.connections / 4));
    size_t live = 0;
    for (const Peer& p : peers) live += p.dropped ? 0 : 1;
    for (auto p = peers.begin(); p != peers.end() && live + 1 + spare > static_cast<size_t>(limits.connections); ++p) {
      if (p->inHead && !p->dropped) {
        Drop(*p);
        --live;
      }
    }
    peers.push_back(Peer{info ? info->connect_fd : MHD_INVALID_SOCKET, Clock::now()});
    *context = &peers.back();
    watchWake.notify_all();
  }

  void closed(void** context) {
    std::lock_guard<std::mutex> lock(peersMutex);
    for (auto it = peers.begin(); it != peers.end(); ++it) {
      if (&*it == *context) {
        peers.erase(it);
        break;
      }
    }
    *context = nullptr;
  }

  void headArrived(MHD_Connection* connection, bool arrived) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    if (!info || !info->socket_context) return;
    std::lock_guard<std::mutex> lock(peersMutex);
    Peer* peer = static_cast<Peer*>(info->socket_context);
    peer->inHead = !arrived;
    peer->since = Clock::now();
    if (!arrived) watchWake.notify_all();
  }

  // Drops every connection whose head is late.
  void watchHeads() {
    std::unique_lock<std::mutex> lock(peersMutex);
    while (!stopping) {
      const auto now = Clock::now();
      bool waiting = false;
      for (Peer& p : peers) {
        if (p.inHead && now - p.since >= std::chrono::seconds(limits.headSeconds)) Drop(p);
        waiting |= p.inHead && !p.dropped;
      }
      // Asleep while no head is awaited: a quiet page costs no wake-ups.
      if (waiting) {
        watchWake.wait_for(lock, std::chrono::milliseconds(kWatchEveryMs));
      } else {
        watchWake.wait(lock);
      }
    }
  }
};

namespace {

struct Stream {
  explicit Stream(ScreenWeb::Impl* i) : impl(i) {}
  ScreenWeb::Impl* impl;
  uint64_t sent = UINT64_MAX;  // the first event carries the snapshot of the moment
  Clock::time_point last{};
  std::string pending;  // what the last call could not take
  size_t at = 0;
};

ssize_t ReadStream(void* cls, uint64_t, char* buf, size_t max) {
  Stream* s = static_cast<Stream*>(cls);
  ScreenWeb::Impl* impl = s->impl;
  if (s->at >= s->pending.size()) {
    const auto gap = std::chrono::milliseconds(1000 / ScreenWeb::kMaxEventsPerSecond);
    std::unique_lock<std::mutex> lock(impl->mutex);
    // At most kMaxEventsPerSecond, and a line at least once a second.
    impl->changed.wait_until(lock, s->last + gap, [&] { return impl->stopping.load(); });
    impl->changed.wait_for(lock, std::chrono::seconds(1),
                           [&] { return impl->stopping || impl->version != s->sent; });
    if (impl->stopping) return MHD_CONTENT_READER_END_OF_STREAM;
    if (impl->version != s->sent) {
      s->pending = "data: " + *impl->snapshot + "\n\n";
      s->sent = impl->version;
    } else {
      s->pending = ": waiting\n\n";
    }
    s->at = 0;
    s->last = Clock::now();
  }
  const size_t n = std::min(max, s->pending.size() - s->at);
  std::memcpy(buf, s->pending.data() + s->at, n);
  s->at += n;
  return static_cast<ssize_t>(n);
}

void FreeStream(void* cls) {
  Stream* s = static_cast<Stream*>(cls);
  {
    std::lock_guard<std::mutex> lock(s->impl->mutex);
    --s->impl->streams;
  }
  delete s;
}

MHD_Result Queue(MHD_Connection* connection, unsigned status, MHD_Response* response, const char* type,
                 const char* challenge = nullptr) {
  if (!response) return MHD_NO;
  if (type) MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, type);
  if (challenge) MHD_add_response_header(response, MHD_HTTP_HEADER_WWW_AUTHENTICATE, challenge);
  MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
  const MHD_Result queued = MHD_queue_response(connection, status, response);
  MHD_destroy_response(response);
  return queued;
}

MHD_Result Answer(MHD_Connection* connection, unsigned status, Text text, const char* type) {
  const uint64_t size = text->size();
  MHD_Response* response = MHD_create_response_from_callback(size, 8192, ReadBody, new Body{std::move(text)}, FreeBody);
  return Queue(connection, status, response, type);
}

MHD_Result Refuse(MHD_Connection* connection, unsigned status, const char* why) {
  return Answer(connection, status, std::make_shared<const std::string>(std::string(why) + "\n"),
                "text/plain; charset=utf-8");
}

MHD_Result Handle(void* cls, MHD_Connection* connection, const char* url, const char* method, const char*,
                  const char*, size_t*, void** request) {
  ScreenWeb::Impl* impl = static_cast<ScreenWeb::Impl*>(cls);
  if (*request == nullptr) {
    // The head is in; what follows is answered at once, whatever body may come.
    *request = impl;
    impl->headArrived(connection, true);
  }
  if (impl->loopback) {
    // A page served on loopback answers only to loopback names, so that a name of
    // elsewhere that resolves to 127.0.0.1 gives a foreign page nothing to read.
    const char* host = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_HOST);
    if (host && !IsLoopbackHost(host)) return Refuse(connection, MHD_HTTP_MISDIRECTED_REQUEST, "not this host");
  }
  if (impl->admits) {
    const char* given = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_AUTHORIZATION);
    if (!impl->admits(given ? given : "")) {
      auto text = std::make_shared<const std::string>("the page asks for its password\n");
      const uint64_t size = text->size();
      MHD_Response* response =
          MHD_create_response_from_callback(size, 8192, ReadBody, new Body{std::move(text)}, FreeBody);
      return Queue(connection, MHD_HTTP_UNAUTHORIZED, response, "text/plain; charset=utf-8", impl->challenge.c_str());
    }
  }
  if (std::strcmp(method, MHD_HTTP_METHOD_GET) != 0 && std::strcmp(method, MHD_HTTP_METHOD_HEAD) != 0) {
    return Refuse(connection, MHD_HTTP_METHOD_NOT_ALLOWED, "only GET");
  }
  const std::string path = url;
  if (path == "/") {
    std::string page = ScreenPage();
    const std::string marker = "<script>\n\"use strict\";";
    page.insert(page.find(marker), "<script>window.screensNow=" + ForScript(*impl->current()) + ";</script>\n");
    return Answer(connection, MHD_HTTP_OK, std::make_shared<const std::string>(std::move(page)),
                  "text/html; charset=utf-8");
  }
  if (path == "/api/screens") return Answer(connection, MHD_HTTP_OK, impl->current(), "application/json");
  if (path == "/events") {
    std::unique_lock<std::mutex> lock(impl->mutex);
    if (impl->streams >= impl->limits.streams) {
      lock.unlock();
      return Refuse(connection, MHD_HTTP_SERVICE_UNAVAILABLE, "too many open pages");
    }
    ++impl->streams;
    lock.unlock();
    MHD_Response* response =
        MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 4096, ReadStream, new Stream{impl}, FreeStream);
    return Queue(connection, MHD_HTTP_OK, response, "text/event-stream");
  }
  return Refuse(connection, MHD_HTTP_NOT_FOUND, "no such page");
}

void Notify(void* cls, MHD_Connection* connection, void** context, MHD_ConnectionNotificationCode code) {
  ScreenWeb::Impl* impl = static_cast<ScreenWeb::Impl*>(cls);
  if (code == MHD_CONNECTION_NOTIFY_STARTED) {
    impl->started(connection, context);
  } else {
    impl->closed(context);
  }
}

void Completed(void* cls, MHD_Connection* connection, void**, MHD_RequestTerminationCode) {
  // The next request's head has its own deadline, from now.
  static_cast<ScreenWeb::Impl*>(cls)->headArrived(connection, false);
}

}  // namespace

ScreenWeb::ScreenWeb(const Limits& limits) : impl_(new Impl) { impl_->limits = limits; }

ScreenWeb::~ScreenWeb() { stop(); }

void ScreenWeb::requireAuthorization(std::function<bool(const std::string&)> admits, std::string challenge) {
  impl_->admits = std::move(admits);
  impl_->challenge = std::move(challenge);
}

bool ScreenWeb::start(const std::string& address, int port, std::string* why) {
  Impl* impl = impl_.get();
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(static_cast<uint16_t>(port));
  if (inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1) {
    *why = "cannot serve the web page on " + address + ":" + std::to_string(port) + " (no IPv4 address)";
    return false;
  }
  impl->loopback = IsLoopbackAddress(address);
  const Limits& l = impl->limits;
  unsigned flags = MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD;
  if (MHD_is_feature_supported(MHD_FEATURE_POLL) == MHD_YES) flags |= MHD_USE_POLL;
  // Without MHD_USE_ERROR_LOG: a client's misbehaviour is no news for the terminal.
  errno = 0;
  impl->daemon = MHD_start_daemon(
      flags, static_cast<uint16_t>(port), nullptr, nullptr, &Handle, impl,
      MHD_OPTION_SOCK_ADDR, reinterpret_cast<const sockaddr*>(&local),
      MHD_OPTION_CONNECTION_LIMIT, static_cast<unsigned>(l.connections),
      MHD_OPTION_CONNECTION_MEMORY_LIMIT, l.connectionBytes,
      MHD_OPTION_CONNECTION_TIMEOUT, static_cast<unsigned>(l.idleSeconds),
      MHD_OPTION_LISTEN_BACKLOG_SIZE, static_cast<unsigned>(l.backlog),
#ifdef _WIN32
      // The port for this monitor alone: a second one on it fails instead of taking it over.
      // (Elsewhere the library's plain SO_REUSEADDR already refuses a second listener, and
      // lets a restarted monitor bind past connections of the last one in TIME_WAIT.)
      MHD_OPTION_LISTENING_ADDRESS_REUSE, 0u,
#endif
      MHD_OPTION_THREAD_STACK_SIZE, kThreadStackBytes,
      MHD_OPTION_NOTIFY_CONNECTION, &Notify, impl,
      MHD_OPTION_NOTIFY_COMPLETED, &Completed, impl,
      MHD_OPTION_END);
  if (!impl->daemon) {
    const int error = errno;
    *why = "cannot serve the web page on " + address + ":" + std::to_string(port) +
           (error == EADDRINUSE ? " (the port is in use, perhaps by another monitor)" : "");
    return false;
  }
  const MHD_DaemonInfo* info = MHD_get_daemon_info(impl->daemon, MHD_DAEMON_INFO_BIND_PORT);
  impl->port = info ? info->port : port;
  impl->watch = std::thread([impl] { impl->watchHeads(); });
  return true;
}

int ScreenWeb::port() const { return impl_->port; }

void ScreenWeb::publish(std::string snapshot) {
  Text text = std::make_shared<const std::string>(std::move(snapshot));
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->snapshot = std::move(text);
    ++impl_->version;
  }
  impl_->changed.notify_all();
}

void ScreenWeb::stop() {
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->changed.notify_all();
  {
    // Under the watch's lock, so that it cannot miss the call between its test and its wait.
    std::lock_guard<std::mutex> lock(impl_->peersMutex);
    impl_->watchWake.notify_all();
  }
  if (impl_->watch.joinable()) impl_->watch.join();
  if (impl_->daemon) MHD_stop_daemon(impl_->daemon);
  impl_->daemon = nullptr;
}

}  // namespace clmonitor
