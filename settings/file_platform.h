// The one OS call the settings reader makes: reading a whole file that must be a small
// regular file. One file implements it per platform (posix_file.cpp here), so the reader
// itself holds no platform #ifdefs and no errno.
#pragma once

#include <cstddef>
#include <string>

namespace clsettings {

// Reads the file at path into *text. The open never blocks, so a FIFO or a device in
// place of the file is refused instead of waiting for a writer. False, with a short
// reason in *why and *text untouched, when the file cannot be opened or read (the
// system's own text, "No such file or directory"), is not a regular file ("not a regular
// file"), or holds more than maxBytes ("larger than N bytes").
bool ReadSmallRegularFile(const std::string& path, std::size_t maxBytes, std::string* text, std::string* why);

}  // namespace clsettings
