# The Windows release: dist-ready colourlink-windows-x86_64.zip in the build folder, with
# both programs (stripped; static, so no DLL beside them), the two configuration files
# under data/configuration/ and a short text on how to start it, at the top of the zip (the
# folder it is unpacked into is the instance's folder). scripts/package-windows.sh builds it
# and copies it to dist/.
set(COLOURLINK_WINDOWS_ZIP ${CMAKE_BINARY_DIR}/colourlink-windows-x86_64.zip)
set(_stage ${CMAKE_BINARY_DIR}/package)
set(_files
  ${PROJECT_SOURCE_DIR}/data/configuration/networkId.xml
  ${PROJECT_SOURCE_DIR}/data/configuration/networkSettings.xml
  ${PROJECT_SOURCE_DIR}/tools/windows/README.txt)
add_custom_command(OUTPUT ${COLOURLINK_WINDOWS_ZIP}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${_stage}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_stage}/data/configuration
  COMMAND ${CMAKE_STRIP} -o ${_stage}/colourlink.exe $<TARGET_FILE:colourlink>
  COMMAND ${CMAKE_STRIP} -o ${_stage}/colourlink-monitor.exe $<TARGET_FILE:colourlink-monitor>
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/data/configuration/networkId.xml
          ${PROJECT_SOURCE_DIR}/data/configuration/networkSettings.xml ${_stage}/data/configuration/
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/tools/windows/README.txt ${_stage}/
  COMMAND ${CMAKE_COMMAND} -E chdir ${_stage} ${CMAKE_COMMAND} -E tar cf ${COLOURLINK_WINDOWS_ZIP} --format=zip
          colourlink.exe colourlink-monitor.exe README.txt data
  DEPENDS colourlink colourlink-monitor ${_files}
  COMMENT "Packing ${COLOURLINK_WINDOWS_ZIP}"
  VERBATIM)
add_custom_target(colourlink_windows_zip ALL DEPENDS ${COLOURLINK_WINDOWS_ZIP})
