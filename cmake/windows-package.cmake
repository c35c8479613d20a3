# The Windows release: dist-ready colourlink-windows-x86_64.zip in the build folder, with
# both programs (stripped; static, so no DLL beside them), the two configuration files
# under data/configuration/, a short text on how to start it and the script that starts it
# at login, at the top of the zip (the folder it is unpacked into is the instance's folder).
# The text files have Windows line ends. scripts/package-windows.sh builds it and copies it
# to dist/.
set(COLOURLINK_WINDOWS_ZIP ${CMAKE_BINARY_DIR}/colourlink-windows-x86_64.zip)
set(_stage ${CMAKE_BINARY_DIR}/package)
# Source, and where it lies in the zip.
set(_texts
  data/configuration/networkId.xml data/configuration/networkId.xml
  data/configuration/networkSettings.xml data/configuration/networkSettings.xml
  tools/windows/README.txt README.txt
  tools/windows/start-at-login.cmd start-at-login.cmd)
set(_text_commands)
set(_text_sources)
while(_texts)
  list(POP_FRONT _texts source target)
  list(APPEND _text_sources ${PROJECT_SOURCE_DIR}/${source})
  list(APPEND _text_commands COMMAND ${CMAKE_COMMAND} -DIN=${PROJECT_SOURCE_DIR}/${source} -DOUT=${_stage}/${target}
       -P ${PROJECT_SOURCE_DIR}/cmake/windows-text.cmake)
endwhile()
add_custom_command(OUTPUT ${COLOURLINK_WINDOWS_ZIP}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${_stage}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_stage}/data/configuration
  COMMAND ${CMAKE_STRIP} -o ${_stage}/colourlink.exe $<TARGET_FILE:colourlink>
  COMMAND ${CMAKE_STRIP} -o ${_stage}/colourlink-monitor.exe $<TARGET_FILE:colourlink-monitor>
  ${_text_commands}
  COMMAND ${CMAKE_COMMAND} -E chdir ${_stage} ${CMAKE_COMMAND} -E tar cf ${COLOURLINK_WINDOWS_ZIP} --format=zip
          colourlink.exe colourlink-monitor.exe README.txt start-at-login.cmd data
  DEPENDS colourlink colourlink-monitor ${_text_sources} ${PROJECT_SOURCE_DIR}/cmake/windows-text.cmake
  COMMENT "Packing ${COLOURLINK_WINDOWS_ZIP}"
  VERBATIM)
add_custom_target(colourlink_windows_zip ALL DEPENDS ${COLOURLINK_WINDOWS_ZIP})
