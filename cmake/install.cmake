# What `cmake --install` puts in place: the program in bin/, and the two configuration files
# as templates under share/colourlink/configuration/, to be copied into a working folder's
# data/configuration/ or a folder given with --data. Beside them: a systemd user unit
# (installed, never enabled), an XDG autostart entry as a template only (under
# share/colourlink/, where it starts nothing), the man pages when help2man is there, and
# the licence. The tools install their own files (tools/CMakeLists.txt).
include(GNUInstallDirs)

install(TARGETS colourlink RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES
  ${PROJECT_SOURCE_DIR}/data/configuration/networkId.xml
  ${PROJECT_SOURCE_DIR}/data/configuration/networkSettings.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/colourlink/configuration)

if(WIN32)
  return()
endif()

# The units start the program through this wait for the X display. It lies in lib/colourlink
# below the prefix, whatever the libdir, as the units name it.
install(PROGRAMS ${PROJECT_SOURCE_DIR}/packaging/wait-for-display DESTINATION lib/colourlink)
# The autostart entry reads the instance's options file through this.
install(PROGRAMS ${PROJECT_SOURCE_DIR}/packaging/with-options DESTINATION lib/colourlink)

# They name the program by its installed path, so they are written at install time, for the
# prefix of that install (`cmake --install build --prefix ~/.local`, or the package's /usr).
# The units go to lib/systemd/user and lib/systemd/system below the prefix, whatever the
# libdir: the managers look there.
install(CODE "
  set(COLOURLINK_PROGRAM_DIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  set(COLOURLINK_HELPER_DIR \"\${CMAKE_INSTALL_PREFIX}/lib/colourlink\")
  foreach(file \"lib/systemd/user/colourlink@.service\" \"lib/systemd/system/colourlink-xinit@.service\"
               \"lib/systemd/system/colourlink-monitor.service\"
               \"${CMAKE_INSTALL_DATADIR}/colourlink/colourlink-autostart.desktop\")
    get_filename_component(name \"\${file}\" NAME)
    message(STATUS \"Installing: \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${file}\")
    configure_file(\"${PROJECT_SOURCE_DIR}/packaging/\${name}.in\" \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${file}\" @ONLY)
  endforeach()
")
# What removing the package leaves, and how to remove the rest.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/README.Debian DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Debian's name for the licence file.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)

# Man pages from each program's --help, so the two never disagree, with the sections that
# --help does not hold (files, environment, exit status, diagnostics, examples) from
# packaging/TARGET.h2m. The programs run on the build machine: a cross build runs them
# under its emulator, and without one has none.
find_program(COLOURLINK_HELP2MAN help2man)
find_program(COLOURLINK_GZIP gzip)
if(COLOURLINK_HELP2MAN AND COLOURLINK_GZIP AND (NOT CMAKE_CROSSCOMPILING OR CMAKE_CROSSCOMPILING_EMULATOR))
  set(_man_dir ${PROJECT_BINARY_DIR}/man)
  set(_man_pages)
  # colourlink_man_page(TARGET "SUMMARY" [help2man options...])
  function(colourlink_man_page target summary)
    set(page ${_man_dir}/${target}.1)
    set(include ${PROJECT_SOURCE_DIR}/packaging/${target}.h2m)
    set(program $<TARGET_FILE:${target}>)
    set(wrap)
    if(CMAKE_CROSSCOMPILING)
      # help2man starts the program itself: a script of the program's name starts it
      # under the emulator.
      set(program ${_man_dir}/emulated/${target})
      list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " emulator)
      file(GENERATE OUTPUT ${program}.in CONTENT "#!/bin/sh\nexec ${emulator} \"$<TARGET_FILE:${target}>\" \"$@\"\n")
      set(wrap COMMAND ${CMAKE_COMMAND} -E copy ${program}.in ${program} COMMAND chmod +x ${program})
    endif()
    add_custom_command(OUTPUT ${page}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${_man_dir}
      ${wrap}
      COMMAND ${COLOURLINK_HELP2MAN} --no-info --section=1 --name=${summary} --include=${include} ${ARGN}
              --output=${page} ${program}
      COMMAND ${COLOURLINK_GZIP} -9 -n -f ${page}
      DEPENDS ${target} ${include}
      COMMENT "Writing the man page of ${target}"
      VERBATIM)
    set(_man_pages ${_man_pages} ${page}.gz PARENT_SCOPE)
  endfunction()
  colourlink_man_page(colourlink "keep the background colour of windows on several machines in step")
  if(TARGET colourlink-monitor)
    # The monitor has no --version of its own.
    colourlink_man_page(colourlink-monitor "show what reaches this machine from colourlink servers"
      --version-string=${PROJECT_VERSION})
  endif()
  add_custom_target(colourlink_man_pages ALL DEPENDS ${_man_pages})
  install(FILES ${_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  set(COLOURLINK_LEFT_OUT ${COLOURLINK_LEFT_OUT} "the man pages (no help2man)")
endif()

# The package's change log, compressed as Debian keeps it.
set(COLOURLINK_PACKAGE_MAINTAINER "colourlink developers <colourlink@users.noreply.example.org>"
  CACHE STRING "Maintainer named in the Debian package and its change log")
if(COLOURLINK_GZIP)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${PROJECT_BINARY_DIR}/packaging/changelog @ONLY)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/packaging/changelog.gz
    COMMAND ${COLOURLINK_GZIP} -9 -n -k -f ${PROJECT_BINARY_DIR}/packaging/changelog
    DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog
    VERBATIM)
  add_custom_target(colourlink_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
  install(FILES ${PROJECT_BINARY_DIR}/packaging/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()
