# `cpack -G DEB` in a build folder makes colourlink_<version>_<arch>.deb from what
# `cmake --install` puts in place, under /usr; its library dependencies come from
# dpkg-shlibdeps (for a cross build with DEB_HOST_ARCH set, against that architecture's
# multiarch libraries). scripts/package.sh does all of it.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME colourlink)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${COLOURLINK_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "keeps the background colour of screens on one network in step")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "One machine of a local network is the server: it derives a colour from the\n"
  "pointer and the clock and sends it to an IPv4 multicast group every frame.\n"
  "Every other machine shows the last colour it received, full screen if asked.\n"
  "Includes colourlink-monitor, a Wireshark dissector, configuration templates,\n"
  "a systemd user unit, a system unit that starts an X server of its own for\n"
  "machines without a desktop, and an autostart template.\n"
  "Licensed under the MIT licence.")
string(REPLACE ";" "" CPACK_DEBIAN_PACKAGE_DESCRIPTION "${CPACK_DEBIAN_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# A cross toolchain names the Debian architecture; otherwise it is this machine's.
if(COLOURLINK_CROSS_DEB_ARCH)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${COLOURLINK_CROSS_DEB_ARCH})
endif()
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The units' wait for the X display asks it with xdpyinfo. The system unit starts an X
# server of its own, on machines without a desktop.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "x11-utils")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xinit, xserver-xorg")
# The dissector is of use only with a capture tool.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "tshark | wireshark")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
# Staged with DESTDIR under the package's /usr, so that what is written at install time (the
# unit, the autostart entry) names /usr/bin/colourlink.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_SET_DESTDIR ON)
include(CPack)
