#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "linkKeyFile.h"

namespace clkey {

namespace {

// Paths arrive as UTF-8; the C runtime's narrow calls would read them in the code page.
std::wstring Wide(const std::string& path) { return std::filesystem::u8path(path).wstring(); }

}  // namespace

// Windows keeps who may read a file in its access list, which this does not check: the
// README says to keep the key in the profile of the user that runs the screen.
bool ReadKeyFile(const std::string& path, std::string* text, std::string* why) {
  FILE* file = _wfopen(Wide(path).c_str(), L"rb");
  if (!file) {
    *why = std::strerror(errno);
    return false;
  }
  char buffer[kMaxKeyFileBytes + 1];
  const std::size_t have = std::fread(buffer, 1, sizeof buffer, file);
  const bool ok = !std::ferror(file);
  if (!ok) *why = std::strerror(errno);
  std::fclose(file);
  if (ok) text->assign(buffer, have);
  std::memset(buffer, 0, sizeof buffer);
  return ok;
}

bool WriteNewKeyFile(const std::string& path, const std::string& text, std::string* why) {
  int fd = -1;
  const errno_t opened = _wsopen_s(&fd, Wide(path).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY,
                                   _SH_DENYRW, _S_IREAD | _S_IWRITE);
  if (opened != 0 || fd < 0) {
    *why = opened == EEXIST ? std::string("it exists already; a key is never overwritten") : std::strerror(opened);
    return false;
  }
  const bool ok = _write(fd, text.data(), static_cast<unsigned>(text.size())) == static_cast<int>(text.size());
  if (!ok) *why = std::strerror(errno);
  _close(fd);
  if (!ok) _wunlink(Wide(path).c_str());
  return ok;
}

}  // namespace clkey
