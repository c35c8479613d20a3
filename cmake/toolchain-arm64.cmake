# Cross-builds colourlink for 64-bit ARM Linux (Raspberry Pi OS and Debian arm64) with
# Debian's cross compiler and the arm64 multiarch libraries (dpkg --add-architecture arm64;
# scripts/setup.sh --arm64 installs them). Tests run under qemu-user:
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-arm64.cmake
set(COLOURLINK_CROSS_TRIPLET aarch64-linux-gnu)
set(COLOURLINK_CROSS_PROCESSOR aarch64)
set(COLOURLINK_CROSS_QEMU qemu-aarch64-static)
set(COLOURLINK_CROSS_DEB_ARCH arm64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
