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

}  // namespace clapp
