# The part the Linux cross toolchains share: Debian's <triplet>-gcc, the libraries of that
# architecture from the multiarch folders (/usr/lib/<triplet>, headers in /usr/include),
# and qemu-user to run what the build makes. The toolchain file sets
# COLOURLINK_CROSS_TRIPLET, COLOURLINK_CROSS_PROCESSOR and COLOURLINK_CROSS_QEMU first.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${COLOURLINK_CROSS_PROCESSOR})

set(CMAKE_C_COMPILER ${COLOURLINK_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${COLOURLINK_CROSS_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${COLOURLINK_CROSS_TRIPLET})

# The libraries live beside the native ones: no sysroot, and only this architecture's
# pkg-config files.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${COLOURLINK_CROSS_TRIPLET}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# The dynamic loader and the libraries of the architecture are in / (multiarch).
find_program(COLOURLINK_CROSS_QEMU_PATH ${COLOURLINK_CROSS_QEMU})
if(COLOURLINK_CROSS_QEMU_PATH)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${COLOURLINK_CROSS_QEMU_PATH} -L /)
endif()
