#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "linkKeyFile.h"

namespace clkey {

namespace {

// A file that others can read is a key they have; one they can write is a key they choose.
constexpr mode_t kOthersMayUse = S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;

}  // namespace

bool ReadKeyFile(const std::string& path, std::string* text, std::string* why) {
  // The checks are made on the file opened, not on the name, which may change between.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    *why = std::strerror(errno);
    return false;
  }
  struct stat status;
  bool ok = false;
  if (::fstat(fd, &status) != 0) {
    *why = std::strerror(errno);
  } else if (!S_ISREG(status.st_mode)) {
    *why = "it is not a regular file";
  } else if (status.st_uid != ::geteuid() && status.st_uid != 0) {
    char line[160];
    std::snprintf(line, sizeof line, "it belongs to user %lu, not to the user this program runs as (%lu) or root",
                  static_cast<unsigned long>(status.st_uid), static_cast<unsigned long>(::geteuid()));
    *why = line;
  } else if ((status.st_mode & kOthersMayUse) != 0) {
    char line[160];
    std::snprintf(line, sizeof line, "it can be read or written by others than its owner (mode %04o): chmod 600 it",
                  static_cast<unsigned>(status.st_mode & 07777));
    *why = line;
  } else {
    char buffer[kMaxKeyFileBytes + 1];
    long have = 0;
    while (have < static_cast<long>(sizeof buffer)) {
      const ssize_t got = ::read(fd, buffer + have, sizeof buffer - have);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        *why = std::strerror(errno);
        have = -1;
        break;
      }
      if (got == 0) break;
      have += got;
    }
    if (have >= 0) {
      text->assign(buffer, static_cast<std::size_t>(have));
      ok = true;
    }
    std::memset(buffer, 0, sizeof buffer);
  }
  ::close(fd);
  return ok;
}

bool WriteNewKeyFile(const std::string& path, const std::string& text, std::string* why) {
  // O_EXCL: an existing key is never replaced, whatever else stands at the name.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    *why = errno == EEXIST ? std::string("it exists already; a key is never overwritten") : std::strerror(errno);
    return false;
  }
  // The umask can only take bits away; 0600 is what it must be.
  bool ok = ::fchmod(fd, 0600) == 0;
  std::size_t done = 0;
  while (ok && done < text.size()) {
    const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      ok = false;
      break;
    }
    done += static_cast<std::size_t>(put);
  }
  if (ok && ::fsync(fd) != 0) ok = false;
  if (!ok) *why = std::strerror(errno);
  if (::close(fd) != 0 && ok) {
    ok = false;
    *why = std::strerror(errno);
  }
  // A half-written key would be refused later as too short; better no file at all.
  if (!ok) ::unlink(path.c_str());
  return ok;
}

}  // namespace clkey
