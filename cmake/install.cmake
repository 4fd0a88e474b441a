# What `cmake --install` puts where: the static C++ libraries with their headers and a CMake
# package, pkg-config files, the tool and its manual page, the Lua module, the C interface and
# the Python module when they are built, and the documents.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(BOXKIT_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/boxkit)
# Lua 5.4 looks for C modules in lib/<multiarch>/lua/5.4 on Debian; Python 3 in dist-packages.
if(CMAKE_LIBRARY_ARCHITECTURE)
  set(boxkit_lua_default lib/${CMAKE_LIBRARY_ARCHITECTURE}/lua/5.4)
else()
  set(boxkit_lua_default lib/lua/5.4)
endif()
set(BOXKIT_INSTALL_LUADIR ${boxkit_lua_default} CACHE STRING "Where the Lua module goes, below the prefix")
set(BOXKIT_INSTALL_PYTHONDIR lib/python3/dist-packages CACHE STRING "Where the Python module goes, below the prefix")

# The C++ interface: the library, the host back ends, the renderers, the script language, the
# report and the machine context; each exported as boxkit::NAME (the package keeps
# boxkit::boxkit_host as an alias).
foreach(lib io host render script report context)
  set_target_properties(boxkit_${lib} PROPERTIES EXPORT_NAME ${lib})
endforeach()
install(TARGETS boxkit boxkit_io boxkit_host boxkit_render boxkit_script boxkit_report boxkit_context
        EXPORT boxkitTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
# Every header the public ones include. Internal ones stay out: the routines' own painting
# helpers and the script's compiled form.
foreach(dir callif pc screen measure machine runtime io render script report context)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/${dir}/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/boxkit/${dir}
          FILES_MATCHING PATTERN "*.hpp" REGEX "/(screen/paint|script/code)\\.hpp$" EXCLUDE)
endforeach()

# The C interface, where it is built: its header and its shared library.
if(TARGET boxkit_c)
  # The header named from here, since install() reads a relative name from this folder.
  set_target_properties(boxkit_c PROPERTIES EXPORT_NAME c PUBLIC_HEADER ${PROJECT_SOURCE_DIR}/capi/boxkit.h)
  install(TARGETS boxkit_c EXPORT boxkitTargets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
          PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
endif()
if(EXISTS ${PROJECT_SOURCE_DIR}/python/boxkit/__init__.py)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/python/boxkit DESTINATION ${BOXKIT_INSTALL_PYTHONDIR}
          FILES_MATCHING PATTERN "*.py" PATTERN "py.typed" PATTERN "__pycache__" EXCLUDE)
endif()
if(TARGET boxkit_lua)
  install(TARGETS boxkit_lua LIBRARY DESTINATION ${BOXKIT_INSTALL_LUADIR})
endif()

install(EXPORT boxkitTargets NAMESPACE boxkit:: DESTINATION ${BOXKIT_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/boxkitConfig.cmake.in
  ${PROJECT_BINARY_DIR}/boxkitConfig.cmake INSTALL_DESTINATION ${BOXKIT_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/boxkitConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/boxkitConfig.cmake ${PROJECT_BINARY_DIR}/boxkitConfigVersion.cmake
        DESTINATION ${BOXKIT_CMAKE_DIR})

# pkg-config files name their prefix from where they are found, so that any --prefix works.
set(pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH BOXKIT_PC_TO_PREFIX /${pc_dir} /)
string(REGEX REPLACE "/$" "" BOXKIT_PC_TO_PREFIX "${BOXKIT_PC_TO_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/boxkit.pc.in ${PROJECT_BINARY_DIR}/boxkit.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/boxkit.pc DESTINATION ${pc_dir})
if(TARGET boxkit_c)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/boxkit-c.pc.in ${PROJECT_BINARY_DIR}/boxkit-c.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/boxkit-c.pc DESTINATION ${pc_dir})
endif()

# The manual page, made from the tool's own --help texts.
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/boxkit.1
  COMMAND ${CMAKE_COMMAND} -DTOOL=$<TARGET_FILE:boxkit_tool> -DOUT=${PROJECT_BINARY_DIR}/boxkit.1
          -DVERSION=${PROJECT_VERSION} -P ${PROJECT_SOURCE_DIR}/cmake/manpage.cmake
  DEPENDS boxkit_tool ${PROJECT_SOURCE_DIR}/cmake/manpage.cmake
  COMMENT "Writing the manual page boxkit.1")
add_custom_target(boxkit_manpage ALL DEPENDS ${PROJECT_BINARY_DIR}/boxkit.1)
install(FILES ${PROJECT_BINARY_DIR}/boxkit.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples DESTINATION ${CMAKE_INSTALL_DOCDIR})

include(${PROJECT_SOURCE_DIR}/cmake/package.cmake)
