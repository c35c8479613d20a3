/*
 * Serves the latest published snapshot over HTTP in three ways: inside the page, as plain JSON and
 * as an event stream. One listening thread and a pool of workers share a single state object,
 * where a mutex guards the snapshot, its version and the stop flag. Publishing swaps the snapshot,
 * raises the version and wakes the streams, which compare that version with the one they last
 * sent. Writes to clients happen outside the lock, so a slow reader does not hold up publishing.
 */
#include "screen_web.h"

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace clmonitor {

namespace {

// Enough threads that a few open pages and a burst of requests are served together; a
// page's event stream holds one for as long as it is open.
constexpr size_t kThreads = 32;
// A request is a GET of a few hundred bytes; idle or slow connections are dropped soon.
constexpr size_t kMaxPayload = 4096;
constexpr int kKeepAliveSeconds = 2;
constexpr int kReadSeconds = 5;
constexpr int kWriteSeconds = 5;

// A snapshot inside a <script> element may not close it.
std::string ForScript(const std::string& json) {
  std::string out;
  out.reserve(json.size());
  for (size_t i = 0; i < json.size(); ++i) {
    if (json[i] == '<' && i + 1 < json.size() && json[i + 1] == '/') {
      // JSON allows an escaped slash, so the parsed value stays the same while the HTML parser
      // sees no closing tag.
      out += "<\\/";
      ++i;
    } else {
      out += json[i];
    }
  }
  return out;
}

}  // namespace

struct ScreenWeb::Impl {
  httplib::Server server;
  std::thread thread;
  int port = 0;

  std::mutex mutex;
  std::condition_variable changed;
  // A complete empty document, so requests before the first publish get the same shape as later
  // ones.
  std::string snapshot = R"({"instances":[],"flags":[],"ignored":{"malformed":0,"oversized":0,"foreign":0}})";
  uint64_t version = 0;
  bool stopping = false;

  // Returns a copy taken under the lock, so the caller can send it while a new snapshot comes in.
  std::string current(uint64_t* seen = nullptr) {
    std::lock_guard<std::mutex> lock(mutex);
    if (seen) *seen = version;
    return snapshot;
  }
};

ScreenWeb::ScreenWeb() : impl_(new Impl) {}

ScreenWeb::~ScreenWeb() { stop(); }

// Routes are set before binding, and binding happens on the caller's thread so that a failure can
// be returned. The handlers keep a plain pointer to the state, which stop protects by joining the
// thread before the state is destroyed.
bool ScreenWeb::start(const std::string& address, int port, std::string* why) {
  Impl* impl = impl_.get();
  httplib::Server& server = impl->server;
  server.new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
  server.set_keep_alive_timeout(kKeepAliveSeconds);
  server.set_keep_alive_max_count(100);
  server.set_read_timeout(kReadSeconds, 0);
  server.set_write_timeout(kWriteSeconds, 0);
  server.set_payload_max_length(kMaxPayload);

  server.Get("/", [impl](const httplib::Request&, httplib::Response& res) {
    std::string page = ScreenPage();
    const std::string marker = "<script>\n\"use strict\";";
    const size_t at = page.find(marker);
    // Goes in front of the page's own script, which reads screensNow as soon as it runs.
    page.insert(at, "<script>window.screensNow=" + ForScript(impl->current()) + ";</script>\n");
    res.set_header("Cache-Control", "no-store");
    res.set_content(page, "text/html; charset=utf-8");
  });
  server.Get("/api/screens", [impl](const httplib::Request&, httplib::Response& res) {
    res.set_header("Cache-Control", "no-store");
    res.set_content(impl->current(), "application/json");
  });
  server.Get("/events", [impl](const httplib::Request&, httplib::Response& res) {
    res.set_header("Cache-Control", "no-store");
    struct Stream {
      uint64_t sent = UINT64_MAX;  // the first event carries the snapshot of the moment
      std::chrono::steady_clock::time_point last{};
    };
    // Shared with the provider, which is called again for each event after this handler has
    // returned.
    auto stream = std::make_shared<Stream>();
    res.set_chunked_content_provider("text/event-stream", [impl, stream](size_t, httplib::DataSink& sink) {
      const auto gap = std::chrono::milliseconds(1000 / kMaxEventsPerSecond);
      const auto since = std::chrono::steady_clock::now() - stream->last;
      // Sleeps before taking the lock. If the last event went out 30 ms ago, it waits another 70
      // ms; snapshots published meanwhile are skipped and only the newest is sent.
      if (since < gap) std::this_thread::sleep_for(gap - since);
      std::string text;
      {
        std::unique_lock<std::mutex> lock(impl->mutex);
        impl->changed.wait_for(lock, std::chrono::seconds(1),
                               [&] { return impl->stopping || impl->version != stream->sent; });
        // Returning false ends the stream and frees its worker, without which stopping would wait
        // on open pages.
        if (impl->stopping) return false;
        if (impl->version != stream->sent) {
          text = "data: " + impl->snapshot + "\n\n";
          stream->sent = impl->version;
        } else {
          text = ": waiting\n\n";
        }
      }
      stream->last = std::chrono::steady_clock::now();
      // A client that reads nothing fails the write at the write timeout and ends the stream.
      return sink.write(text.data(), text.size());
    });
  });

  impl->port = port == 0 ? server.bind_to_any_port(address) : (server.bind_to_port(address, port) ? port : -1);
  if (impl->port <= 0) {
    *why = "cannot serve the web page on " + address + ":" + std::to_string(port);
    return false;
  }
  impl->thread = std::thread([impl] { impl->server.listen_after_bind(); });
  return true;
}

int ScreenWeb::port() const { return impl_->port; }

void ScreenWeb::publish(std::string snapshot) {
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->snapshot = std::move(snapshot);
    ++impl_->version;
  }
  impl_->changed.notify_all();
}

// The flag is set and the streams woken before the server stops, so that workers waiting for a
// snapshot can leave. Calling it again, or after a failed start, is harmless because the join is
// guarded.
void ScreenWeb::stop() {
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->changed.notify_all();
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

}  // namespace clmonitor
