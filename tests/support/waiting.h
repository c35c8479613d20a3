// Waiting in tests: every wait polls until its condition holds or its time is up, so that a
// loaded machine only makes a test slower, never wrong.
#pragma once

#include <chrono>
#include <string>
#include <thread>

#include "process.h"

namespace cltest {

// Calls `done` every `interval` until it returns true (true) or timeoutMs have passed
// (false). `done` runs at least once, and once more at the deadline.
template <typename Done, typename Interval = std::chrono::milliseconds>
bool PollUntil(int timeoutMs, Done done, Interval interval = std::chrono::milliseconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(interval);
  }
}

// Polls a file until it holds `text`.
inline bool WaitForText(const std::string& path, const std::string& text, int timeoutMs) {
  return PollUntil(timeoutMs, [&] { return ReadFile(path).find(text) != std::string::npos; },
                   std::chrono::milliseconds(50));
}

}  // namespace cltest
