// What an instance of colourlink reads and prints about its settings: the two configuration
// files, the folder that holds them, and the banner it prints once it has read them.
#pragma once

#include <string>

#include "process.h"

namespace cltest {

// The two files under data/ of an instance's working directory, as the program finds them
// without --data.
extern const char* const kRolePath;
extern const char* const kNetworkPath;

// The files as a user writes them: the role file that makes a server (true) or a client,
// and the network file naming the group, the port (as written) and, when not empty, the
// interface.
std::string RoleFile(bool server);
// The role file whose amServer element holds `amServerText` as written.
std::string RoleFileOf(const std::string& amServerText);
std::string NetworkFile(const std::string& group, const std::string& port, const std::string& interfaceAddress = "");
std::string NetworkFile(const std::string& group, int port, const std::string& interfaceAddress = "");

// The two files' skeletons around elements written as they are given, for files with a
// mistake in them: `elements` inside <params> (the role file) or inside <params><network>
// (the network file, one element a line, indented as above).
std::string RoleFileWith(const std::string& elements);
std::string NetworkFileWith(const std::string& elements);

// The banner for these values, byte for byte.
std::string Banner(const std::string& group, unsigned port, bool server, const std::string& interfaceAddress = "");

// A fresh folder with data/configuration/ in it, removed with everything in it at the end.
class InstanceFolder {
 public:
  InstanceFolder();
  const std::string& path() const { return dir_.path(); }
  // Writes a file relative to the folder (folders created on the way); returns its path.
  std::string write(const std::string& relative, const std::string& contents) const {
    return dir_.write(relative, contents);
  }
  void writeRole(const std::string& contents) const { write(kRolePath, contents); }
  void writeNetwork(const std::string& contents) const { write(kNetworkPath, contents); }
  // Both files, for a server or a client of group:port.
  void configure(bool server, const std::string& group, int port, const std::string& interfaceAddress = "") const;

 private:
  TempDir dir_;
};

// An InstanceFolder that is the working directory for the life of the object. Every test
// case runs in its own process, so changing directory is safe.
class WorkDir : public InstanceFolder {
 public:
  WorkDir();
  ~WorkDir();
  WorkDir(const WorkDir&) = delete;
  WorkDir& operator=(const WorkDir&) = delete;
  bool ok() const { return ok_; }

 private:
  std::string previous_;
  bool ok_ = false;
};

}  // namespace cltest
