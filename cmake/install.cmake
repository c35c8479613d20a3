# What `cmake --install` puts in place: the program in bin/, and the two configuration files
# as templates under share/colourlink/configuration/, to be copied into a working folder's
# data/configuration/. The tools install their own files (tools/CMakeLists.txt).
include(GNUInstallDirs)

install(TARGETS colourlink RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES
  ${PROJECT_SOURCE_DIR}/data/configuration/networkId.xml
  ${PROJECT_SOURCE_DIR}/data/configuration/networkSettings.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/colourlink/configuration)
