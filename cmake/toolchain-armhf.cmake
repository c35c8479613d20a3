# Cross-builds colourlink for 32-bit ARM Linux with hardware floating point (Raspberry Pi
# OS and Debian armhf) with Debian's cross compiler and the armhf multiarch libraries
# (dpkg --add-architecture armhf; scripts/setup.sh --armhf installs them). Tests run under
# qemu-user:
#   cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-armhf.cmake
set(COLOURLINK_CROSS_TRIPLET arm-linux-gnueabihf)
set(COLOURLINK_CROSS_PROCESSOR arm)
set(COLOURLINK_CROSS_QEMU qemu-arm-static)
set(COLOURLINK_CROSS_DEB_ARCH armhf)
# GCC notes on every std::map and initializer_list that their passing changed in GCC 7.1:
# nothing here links with code built before it.
set(CMAKE_CXX_FLAGS_INIT -Wno-psabi)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
