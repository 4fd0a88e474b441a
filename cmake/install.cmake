# Installs the library, its public headers, a CMake package and a pkg-config file.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS boxkit boxkit_host EXPORT boxkitTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
foreach(dir callif pc screen measure machine runtime)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/${dir}/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/boxkit/${dir}
          FILES_MATCHING PATTERN "*.hpp")
endforeach()
install(EXPORT boxkitTargets NAMESPACE boxkit:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/boxkit)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/boxkitConfig.cmake.in
  ${PROJECT_BINARY_DIR}/boxkitConfig.cmake INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/boxkit)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/boxkitConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/boxkitConfig.cmake ${PROJECT_BINARY_DIR}/boxkitConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/boxkit)
configure_file(${PROJECT_SOURCE_DIR}/cmake/boxkit.pc.in ${PROJECT_BINARY_DIR}/boxkit.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/boxkit.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
