// The one OS call the settings reader makes: reading a whole file that must be a small
// regular file. One file implements it per platform (posix_file.cpp here), so the reader
// itself holds no platform #ifdefs and no errno.
#pragma once

#include <cstddef>
#include <string>

namespace clsettings {

enum class FileRead {
  kRead,
  kNotRead,   // cannot be opened or read, or not a regular file
  kTooLarge,  // a regular file of more than maxBytes
};

// Reads the file at path into *text. The open never blocks, so a FIFO or a device in
// place of the file is refused instead of waiting for a writer. Anything but kRead leaves
// *text untouched and a short reason in *why: the system's own text ("No such file or
// directory"), "not a regular file", or "larger than N bytes".
FileRead ReadSmallRegularFile(const std::string& path, std::size_t maxBytes, std::string* text, std::string* why);

}  // namespace clsettings
