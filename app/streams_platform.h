// Standard input, output and error as the program needs them, behind one call that names
// no type of the platform. One file implements it per platform, chosen by
// app/CMakeLists.txt: posix_streams.cpp or win32_streams.cpp.
#pragma once

namespace clapp {

// Called first in main, before anything opens a descriptor or writes a console line.
// On POSIX: opens whichever of descriptors 0, 1 and 2 is closed on the null device (a
// closed 1 would otherwise be the next descriptor opened, the X connection, and the
// console lines would go into the X protocol stream: `colourlink >&-` hangs); ignores
// SIGPIPE; makes standard output line-buffered. On Windows: standard output writes "\n"
// as it is and unbuffered. The bytes written are the same on both.
void PrepareStandardStreams();

// True when one console line (up to a few hundred bytes) written to standard output, or
// standard error, now would not wait for a reader; also true when the write would fail at
// once (the reader is gone, the descriptor is closed). Never changes the descriptor, which
// the shell may share: it only asks, without waiting, whether a write would wait.
// On POSIX a pipe or FIFO says so while it has a free page, which takes any run of writes
// of up to a page in all (one line, or the trying line and "can't bind to port \n" after
// it); a file is always writable, a terminal while its output is not stopped. Standard
// output must hold nothing buffered when asked (line-buffered, every line ends in "\n").
// On Windows both are always true: no safe check of a pipe's free room exists there, so a
// console that nobody reads makes the writes wait.
bool StandardOutputTakesLine();
bool StandardErrorTakesLine();

}  // namespace clapp
