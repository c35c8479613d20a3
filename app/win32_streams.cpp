#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "streams_platform.h"

namespace {

bool Inherited(DWORD which) {
  const HANDLE handle = GetStdHandle(which);
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

}  // namespace

// Windows keeps its window system's connection apart from the C runtime's descriptors,
// and a closed console only makes writes fail, so there is nothing to reopen. A write to
// a reader that went away fails without a signal.
void clapp::PrepareStandardStreams() {
  // The program is built for the window subsystem, so that Explorer and the login start it
  // without a console window of its own. Redirected streams are inherited as they are;
  // started from a console without them, its lines go to that console. Without a console
  // (Explorer, login) nothing is attached and the lines are dropped.
  const bool out = Inherited(STD_OUTPUT_HANDLE), err = Inherited(STD_ERROR_HANDLE);
  if ((!out || !err) && AttachConsole(ATTACH_PARENT_PROCESS)) {
    if (!out) std::freopen("CONOUT$", "w", stdout);
    if (!err) std::freopen("CONOUT$", "w", stderr);
  }
  // The same bytes as on Linux ("\n", not "\r\n"), for the scripts that read the lines.
  // Windows' C runtime has no line buffering (_IOLBF buffers fully), so every write goes
  // out at once instead.
  _setmode(_fileno(stdout), _O_BINARY);
  std::setvbuf(stdout, nullptr, _IONBF, 0);
}

// A pipe tells neither its free room nor whether a write would wait, and switching a
// descriptor the shell shares to non-blocking would change it for the shell too: every
// line is written, and a console that nobody reads holds the writes.
bool clapp::StandardOutputTakesLine() { return true; }

bool clapp::StandardErrorTakesLine() { return true; }
