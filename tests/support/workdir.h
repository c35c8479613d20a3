// A fresh working directory with an empty data/configuration/, entered for the life of the
// object. Every test case runs in its own process, so changing directory is safe.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "process.h"

namespace cltest {

class WorkDir {
 public:
  WorkDir() {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) != nullptr) previous_ = cwd;
    mkdir((dir_.path() + "/data").c_str(), 0755);
    mkdir((dir_.path() + "/data/configuration").c_str(), 0755);
    ok_ = !dir_.path().empty() && chdir(dir_.path().c_str()) == 0;
  }
  ~WorkDir() {
    if (!previous_.empty() && chdir(previous_.c_str()) != 0) {
      // Nothing to go back to; the directory is removed all the same.
    }
  }
  WorkDir(const WorkDir&) = delete;
  WorkDir& operator=(const WorkDir&) = delete;

  bool ok() const { return ok_; }
  const std::string& path() const { return dir_.path(); }
  // Writes a file relative to the working directory (folders created on the way).
  std::string write(const std::string& relative, const std::string& contents) const {
    return dir_.write(relative, contents);
  }

 private:
  TempDir dir_;
  std::string previous_;
  bool ok_ = false;
};

}  // namespace cltest
