// Standard output of code under test: captured to compare byte for byte, or thrown away
// where it would only flood the log.
#pragma once

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>

namespace cltest {

// Captures what reaches file descriptor 1 (or the one given, e.g. 2 for standard error)
// while the object lives. Whatever the code under test leaves in stdio's buffer is not
// captured, so a test also sees whether it flushed.
class StdoutCapture {
 public:
  explicit StdoutCapture(int fd = 1) : fd_(fd) {
    std::fflush(stdout);
    std::fflush(stderr);
#ifdef _WIN32
    // Binary, so that the bytes are the program's own; Windows deletes it when it closes.
    std::error_code error;
    const std::string name =
        (std::filesystem::temp_directory_path(error) / "colourlink-stdout-XXXXXX").string();
    std::string unique = name;
    if (_mktemp_s(&unique[0], unique.size() + 1) == 0) {
      file_ = _open(unique.c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_TEMPORARY,
                    _S_IREAD | _S_IWRITE);
    }
#else
    char name[] = "/tmp/colourlink-stdout-XXXXXX";
    file_ = mkstemp(name);
    if (file_ >= 0) unlink(name);
#endif
    saved_ = dup(fd_);
    if (file_ >= 0 && saved_ >= 0) dup2(file_, fd_);
  }
  ~StdoutCapture() {
    restore();
    if (file_ >= 0) close(file_);
  }
  StdoutCapture(const StdoutCapture&) = delete;
  StdoutCapture& operator=(const StdoutCapture&) = delete;

  // Stops capturing (without flushing stdio) and returns the bytes written to the descriptor.
  std::string text() {
    restore();
    std::string out;
    if (file_ < 0) return out;
    char chunk[4096];
    int n;
    lseek(file_, 0, SEEK_SET);
    while ((n = static_cast<int>(read(file_, chunk, sizeof chunk))) > 0) {
      out.append(chunk, static_cast<size_t>(n));
    }
    return out;
  }

 private:
  void restore() {
    if (saved_ >= 0) {
      dup2(saved_, fd_);
      close(saved_);
      saved_ = -1;
    }
  }
  int fd_;
  int file_ = -1;
  int saved_ = -1;
};

// Runs `action` and returns what it wrote to standard output, flushing stdio on both sides.
template <typename Action>
std::string StdoutOf(Action action) {
  StdoutCapture capture;
  action();
  std::fflush(stdout);
  return capture.text();
}

// Sends standard output to /dev/null while it lives (stdio and std::cout flushed first).
class QuietStdout {
 public:
  QuietStdout() {
    std::cout.flush();
    std::fflush(stdout);
    saved_ = dup(1);
#ifdef _WIN32
    const int null = open("NUL", O_WRONLY);
#else
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
#endif
    if (null >= 0) {
      dup2(null, 1);
      close(null);
    }
  }
  ~QuietStdout() {
    std::fflush(stdout);
    if (saved_ >= 0) {
      dup2(saved_, 1);
      close(saved_);
    }
  }
  QuietStdout(const QuietStdout&) = delete;
  QuietStdout& operator=(const QuietStdout&) = delete;

 private:
  int saved_ = -1;
};

}  // namespace cltest
