#include <windows.h>

#include "file_platform.h"

namespace clsettings {

namespace {

std::string TooLarge(std::size_t maxBytes) { return "larger than " + std::to_string(maxBytes) + " bytes"; }

// The same words as the C library's texts on the other platforms.
std::string OpenError(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return "No such file or directory";
    case ERROR_ACCESS_DENIED:
      return "Permission denied";
    default:
      return "cannot open (error " + std::to_string(code) + ")";
  }
}

}  // namespace

FileRead ReadSmallRegularFile(const std::string& path, std::size_t maxBytes, std::string* text, std::string* why) {
  // A directory cannot be opened as a file at all; say what it is rather than "denied".
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    *why = "not a regular file";
    return FileRead::kNotRead;
  }
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *why = OpenError(GetLastError());
    return FileRead::kNotRead;
  }
  FileRead result = FileRead::kNotRead;
  LARGE_INTEGER size;
  if (GetFileType(file) != FILE_TYPE_DISK) {
    *why = "not a regular file";
  } else if (!GetFileSizeEx(file, &size)) {
    *why = OpenError(GetLastError());
  } else if (static_cast<unsigned long long>(size.QuadPart) > maxBytes) {
    *why = TooLarge(maxBytes);
    result = FileRead::kTooLarge;
  } else {
    // One byte past the bound: the file may have grown since its size was taken.
    std::string data(maxBytes + 1, '\0');
    std::size_t got = 0;
    for (;;) {
      DWORD n = 0;
      if (!ReadFile(file, &data[got], static_cast<DWORD>(data.size() - got), &n, nullptr)) {
        *why = OpenError(GetLastError());
        break;
      }
      if (n == 0) {
        result = FileRead::kRead;
        break;
      }
      got += n;
      if (got > maxBytes) {
        *why = TooLarge(maxBytes);
        result = FileRead::kTooLarge;
        break;
      }
    }
    if (result == FileRead::kRead) {
      data.resize(got);
      *text = std::move(data);
    }
  }
  CloseHandle(file);
  return result;
}

}  // namespace clsettings
