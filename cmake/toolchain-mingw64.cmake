# Cross-builds colourlink for 64-bit Windows with Debian's mingw-w64 (the posix thread
# model, which std::thread needs). The libraries built by scripts/build-windows-deps.sh
# are found under COLOURLINK_WINDOWS_DEPS:
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake \
#         -DCOLOURLINK_WINDOWS_DEPS=build-windows/deps/prefix
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${_mingw}-windres)

set(COLOURLINK_WINDOWS_DEPS "" CACHE PATH "Prefix of the Windows builds of the dependencies")
# try_compile runs this file again in a project of its own.
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES COLOURLINK_WINDOWS_DEPS)

set(CMAKE_FIND_ROOT_PATH /usr/${_mingw})
if(COLOURLINK_WINDOWS_DEPS)
  get_filename_component(_deps "${COLOURLINK_WINDOWS_DEPS}" ABSOLUTE)
  list(APPEND CMAKE_FIND_ROOT_PATH "${_deps}")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every program carries its C and C++ runtimes and winpthread, so that it runs with no
# DLL beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
