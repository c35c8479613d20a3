// The programs a test starts, named on its command line as --program=NAME=PATH (CTest passes
// the targets it built), so that a test binary runs the build it is pointed at rather than
// the one it was compiled beside.
#pragma once

#include <string>

namespace cltest {

// Takes every --program=NAME=PATH out of argv (argc shrinks) and remembers the paths.
void TakeProgramArguments(int* argc, char** argv);

// The path given for `name` (made absolute), or "" when none was.
std::string ProgramPath(const std::string& name);

}  // namespace cltest
