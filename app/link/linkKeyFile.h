// The key file's platform side: reading it with the checks the platform allows, and
// writing a new one that nobody else can read. One file per platform (linkKey_posix.cpp,
// linkKey_win32.cpp).
#pragma once

#include <string>

namespace clkey {

// Reads at most kMaxKeyFileBytes of the file at `path` into *text. False with *why set to
// the reason (without the file's name), e.g. "No such file or directory", "it can be read
// or written by others than its owner (mode 0644): chmod 600 it".
bool ReadKeyFile(const std::string& path, std::string* text, std::string* why);
// Creates `path`, which must not exist, readable and writable by its owner only, holding
// `text`. False with *why set to the reason.
bool WriteNewKeyFile(const std::string& path, const std::string& text, std::string* why);

// No key file is this long: anything longer is not read whole.
constexpr long kMaxKeyFileBytes = 4096;

}  // namespace clkey
