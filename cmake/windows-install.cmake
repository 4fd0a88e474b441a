# What `cmake --install` puts where on Windows, and the zip that cpack makes of it:
#   bin/boxkit.exe bin/boxkit.dll        the tool and the C interface (need only system DLLs)
#   lib/libboxkit.dll.a                   boxkit.dll's import library
#   lib/libboxkit.a                       the C interface for static linking (define BOXKIT_STATIC)
#   lib/libboxkit_*.a include/boxkit/...  the static C++ libraries (the core libboxkit_core.a) and
#                                         their headers
#   lib/cmake/boxkit/                     a CMake package for them (find_package(boxkit))
#   include/boxkit.h                      the C interface's header
#   share/doc/boxkit/                     README, docs (docs/windows.md among them), examples
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(BOXKIT_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/boxkit)
# As on Linux: libboxkit.a is the C interface's, the C++ core's archive libboxkit_core.a.
set_target_properties(boxkit PROPERTIES OUTPUT_NAME boxkit_core EXPORT_NAME boxkit)
set_target_properties(boxkit_io PROPERTIES EXPORT_NAME io)
set_target_properties(boxkit_context PROPERTIES EXPORT_NAME context)
set_target_properties(boxkit_render PROPERTIES EXPORT_NAME render)
set_target_properties(boxkit_script PROPERTIES EXPORT_NAME script)
set_target_properties(boxkit_report PROPERTIES EXPORT_NAME report)
install(TARGETS boxkit boxkit_io boxkit_host boxkit_render boxkit_script boxkit_report boxkit_context EXPORT boxkitTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
foreach(dir callif pc screen measure machine runtime io render script report context)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/${dir}/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/boxkit/${dir}
          FILES_MATCHING PATTERN "*.hpp" PATTERN "paint.hpp" EXCLUDE)
endforeach()

set_target_properties(boxkit_c PROPERTIES EXPORT_NAME c PUBLIC_HEADER ${PROJECT_SOURCE_DIR}/capi/boxkit.h)
set_target_properties(boxkit_c_static PROPERTIES EXPORT_NAME c_static)
install(TARGETS boxkit_c boxkit_c_static EXPORT boxkitTargets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(EXPORT boxkitTargets NAMESPACE boxkit:: DESTINATION ${BOXKIT_CMAKE_DIR})
# The static libraries need zlib (the PNG encoder, the font reader) and nlohmann-json (the JSON
# report): the Windows package's configuration names only those.
file(WRITE ${PROJECT_BINARY_DIR}/boxkitConfig.cmake.in
  "@PACKAGE_INIT@\ninclude(CMakeFindDependencyMacro)\nfind_dependency(ZLIB)\nfind_dependency(nlohmann_json 3)\n"
  "include(\"\${CMAKE_CURRENT_LIST_DIR}/boxkitTargets.cmake\")\ncheck_required_components(boxkit)\n")
configure_package_config_file(${PROJECT_BINARY_DIR}/boxkitConfig.cmake.in ${PROJECT_BINARY_DIR}/boxkitConfig.cmake
  INSTALL_DESTINATION ${BOXKIT_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/boxkitConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/boxkitConfig.cmake ${PROJECT_BINARY_DIR}/boxkitConfigVersion.cmake
        DESTINATION ${BOXKIT_CMAKE_DIR})

install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples DESTINATION ${CMAKE_INSTALL_DOCDIR})

# `cpack` makes boxkit-VERSION-win64.zip of all of it, one folder at its top.
set(CPACK_PACKAGE_NAME boxkit)
set(CPACK_PACKAGE_VENDOR "boxkit")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR ZIP)
set(CPACK_SYSTEM_NAME win64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
include(CPack)
