/*
 * Copies the POSIX argument vector into strings, bytes unchanged, program name included.
 */
#include "args_platform.h"

namespace clapp {

std::vector<std::string> ArgumentsAsUtf8(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

}  // namespace clapp
