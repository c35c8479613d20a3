/*
 * Keeps one process-wide map from program name to path, filled from the command line and read by
 * the lookups. TakeProgramArguments has to run first, because until then every lookup returns an
 * empty string.
 */
#include "programs.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <map>

namespace cltest {
namespace {

std::map<std::string, std::string>& Paths() {
  static std::map<std::string, std::string> paths;
  return paths;
}

// Programs start in folders of their own, so a path relative to here would not find them.
std::string Absolute(const std::string& path) {
  char cwd[PATH_MAX];
  if (path.empty() || path[0] == '/' || getcwd(cwd, sizeof cwd) == nullptr) return path;
  return std::string(cwd) + "/" + path;
}

}  // namespace

void TakeProgramArguments(int* argc, char** argv) {
  const std::string flag = "--program=";
  int kept = 1;
  for (int i = 1; i < *argc; ++i) {
    const std::string arg = argv[i];
    // The second '=' is searched for past the flag, so --program=cat=/bin/a=b gives the name cat
    // and the path /bin/a=b. An argument without it stays in argv.
    const size_t eq = arg.find('=', flag.size());
    if (arg.compare(0, flag.size(), flag) == 0 && eq != std::string::npos) {
      Paths()[arg.substr(flag.size(), eq - flag.size())] = Absolute(arg.substr(eq + 1));
    } else {
      argv[kept++] = argv[i];
    }
  }
  *argc = kept;
  argv[kept] = nullptr;
}

std::string ProgramPath(const std::string& name) {
  const auto found = Paths().find(name);
  return found == Paths().end() ? std::string() : found->second;
}

bool HavePrograms(const char* who, const std::vector<std::string>& names) {
  bool all = true;
  for (const std::string& name : names) {
    // An empty path, as from --program=cat=, counts as missing too.
    if (!ProgramPath(name).empty()) continue;
    std::fprintf(stderr, "%s: no --program=%s=PATH given\n", who, name.c_str());
    all = false;
  }
  return all;
}

}  // namespace cltest
