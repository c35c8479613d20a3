// Files and folders for tests, with nothing that ties them to Linux: the Windows pass
// builds this file too.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>
#ifdef _WIN32
#include <direct.h>
#include <io.h>
#endif

#include "process.h"

namespace cltest {

// Binary mode keeps line endings as they are. A file that cannot be opened gives an empty string,
// the same as an empty file.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TempDir::TempDir() {
#ifdef _WIN32
  std::error_code error;
  std::string base = std::filesystem::temp_directory_path(error).string();
  while (!base.empty() && (base.back() == '\\' || base.back() == '/')) base.pop_back();
#else
  const char* tmpdir = std::getenv("TMPDIR");
  const std::string base = tmpdir && *tmpdir ? tmpdir : "/tmp";
#endif
  const std::string templ = base + "/colourlink-test-XXXXXX";
  std::vector<char> buf(templ.begin(), templ.end());
  // The calls below replace the X's in place, so they need a writable, terminated copy.
  buf.push_back('\0');
#ifdef _WIN32
  // _mktemp_s just picks a name and _mkdir makes the folder, while mkdtemp does both. On failure
  // path_ stays empty.
  if (_mktemp_s(buf.data(), buf.size()) == 0 && _mkdir(buf.data()) == 0) path_ = buf.data();
#else
  if (mkdtemp(buf.data())) path_ = buf.data();
#endif
}

TempDir::~TempDir() {
  std::error_code error;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  if (!path_.empty()) std::filesystem::remove_all(path_, error);
}

// Returns the full path without telling whether the write succeeded.
std::string TempDir::write(const std::string& relative, const std::string& contents) const {
  const std::string full = path_ + "/" + relative;
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(full).parent_path(), error);
  std::ofstream out(full, std::ios::binary | std::ios::trunc);
  out << contents;
  return full;
}

}  // namespace cltest
