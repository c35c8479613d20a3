// The programs a test starts, named on its command line as --program=NAME=PATH (CTest passes
// the targets it built), so that a test binary runs the build it is pointed at rather than
// the one it was compiled beside.
#pragma once

#include <string>
#include <vector>

namespace cltest {

// Takes every --program=NAME=PATH out of argv (argc shrinks) and remembers the paths.
void TakeProgramArguments(int* argc, char** argv);

// The path given for `name` (made absolute), or "" when none was.
std::string ProgramPath(const std::string& name);

// True when a path was given for every one of `names`; otherwise says on standard error
// which is missing, as `who` (a program's argv[0]), and returns false.
bool HavePrograms(const char* who, const std::vector<std::string>& names);

}  // namespace cltest
