// The command line as UTF-8, whatever the platform hands main. One file implements it per
// platform (posix_args.cpp, win32_args.cpp), chosen by app/CMakeLists.txt.
#pragma once

#include <string>
#include <vector>

namespace clapp {

// The arguments main was given, argv[0] first, as UTF-8 text. On POSIX systems they are
// argv as it is; Windows gives main the ANSI code page, in which a title such as "Écran"
// or "€" would lose its characters, so there the wide command line is read instead.
std::vector<std::string> ArgumentsAsUtf8(int argc, char** argv);

}  // namespace clapp
