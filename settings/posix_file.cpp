#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "file_platform.h"

namespace clsettings {

namespace {

std::string TooLarge(std::size_t maxBytes) { return "larger than " + std::to_string(maxBytes) + " bytes"; }

}  // namespace

FileRead ReadSmallRegularFile(const std::string& path, std::size_t maxBytes, std::string* text, std::string* why) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer, before the
  // type could be checked.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    *why = std::strerror(errno);
    return FileRead::kNotRead;
  }
  struct stat info;
  FileRead result = FileRead::kNotRead;
  if (::fstat(fd, &info) != 0) {
    *why = std::strerror(errno);
  } else if (!S_ISREG(info.st_mode)) {
    *why = "not a regular file";
  } else if (static_cast<unsigned long long>(info.st_size) > maxBytes) {
    *why = TooLarge(maxBytes);
    result = FileRead::kTooLarge;
  } else {
    // Sized from fstat, but read on to one byte past the bound: the file may have grown.
    std::string data(static_cast<std::size_t>(info.st_size) + 1, '\0');
    std::size_t got = 0;
    for (;;) {
      if (got == data.size()) {
        if (got > maxBytes) {
          *why = TooLarge(maxBytes);
          result = FileRead::kTooLarge;
          break;
        }
        data.resize(maxBytes + 1);
      }
      const ssize_t n = ::read(fd, &data[got], data.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        *why = std::strerror(errno);
        break;
      }
      if (n == 0) {
        result = FileRead::kRead;
        break;
      }
      got += static_cast<std::size_t>(n);
    }
    if (result == FileRead::kRead) {
      data.resize(got);
      *text = std::move(data);
    }
  }
  ::close(fd);
  return result;
}

}  // namespace clsettings
