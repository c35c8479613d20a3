// Shared by glx_vsync.cpp and wgl_vsync.cpp: both decide presence from an extension list,
// where a name may also occur as the start of a longer one.
#include <cstring>

#include "vsync_platform.h"

bool clrunner::HasExtension(const char* list, const char* name) {
  if (list == nullptr) return false;
  const size_t len = strlen(name);
  for (const char* p = list; (p = strstr(p, name)) != nullptr; p += len) {
    const bool startOk = p == list || p[-1] == ' ';
    const bool endOk = p[len] == ' ' || p[len] == '\0';
    if (startOk && endOk) return true;
  }
  return false;
}
