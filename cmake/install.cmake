# What `cmake --install` puts where, in the components the Debian packages are made of:
#   libs    the C interface's shared library                          (libboxkit0)
#   dev     headers, static libraries, CMake package, pkg-config files (libboxkit-dev)
#   lua     the Lua 5.4 module                                         (lua-boxkit)
#   python  the Python package                                         (python3-boxkit)
#   tool    the command, its manual page, the documents, BOXKIT.COM    (boxkit)
# On Windows the same, with the C interface's boxkit.dll beside boxkit.exe, and `cpack` makes
# boxkit-VERSION-win64.zip of all of it (docs/windows.md):
#   bin/boxkit.exe bin/boxkit.dll        the tool and the C interface (need only system DLLs)
#   lib/libboxkit.dll.a                   boxkit.dll's import library
#   lib/libboxkit.a                       the C interface for static linking (define BOXKIT_STATIC)
#   lib/libboxkit_*.a include/boxkit/...  the static C++ libraries (the core libboxkit_core.a) and
#                                         their headers
#   lib/cmake/boxkit/                     a CMake package for them (find_package(boxkit))
#   include/boxkit.h                      the C interface's header
#   share/doc/boxkit/                     README, docs (docs/windows.md among them), examples
# The libraries, their rooms and what each needs are cmake/rooms.cmake's.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(BOXKIT_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/boxkit)

if(NOT WIN32)
# The folders the interpreters search for the prefix: Debian's lua5.4 looks in
# /usr/lib/<multiarch>/lua/5.4 and /usr/local/lib/lua/5.4 (lib/lua/5.4 below other prefixes);
# Debian's python3 in /usr/lib/python3/dist-packages and /usr/local/lib/python3.X/dist-packages,
# another Python in lib/python3.X/site-packages.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr" AND CMAKE_LIBRARY_ARCHITECTURE)
  set(boxkit_lua_default lib/${CMAKE_LIBRARY_ARCHITECTURE}/lua/5.4)
else()
  set(boxkit_lua_default lib/lua/5.4)
endif()
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(boxkit_python_default lib/python3/dist-packages)
else()
  find_program(BOXKIT_INSTALL_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
  find_program(BOXKIT_INSTALL_PYTHON3 python3)
  set(boxkit_python_default lib/python3/site-packages)
  if(BOXKIT_INSTALL_PYTHON3)
    execute_process(COMMAND ${BOXKIT_INSTALL_PYTHON3} -c
      "import sys; print('%d.%d' % sys.version_info[:2]); print(any(p.endswith('dist-packages') for p in sys.path))"
      OUTPUT_VARIABLE boxkit_py OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE boxkit_py_status)
    if(boxkit_py_status EQUAL 0)
      string(REPLACE "\n" ";" boxkit_py "${boxkit_py}")
      list(GET boxkit_py 0 boxkit_py_version)
      list(GET boxkit_py 1 boxkit_py_debian)
      if(boxkit_py_debian STREQUAL "True")
        set(boxkit_python_default lib/python${boxkit_py_version}/dist-packages)
      else()
        set(boxkit_python_default lib/python${boxkit_py_version}/site-packages)
      endif()
    endif()
  endif()
endif()
set(BOXKIT_INSTALL_LUADIR ${boxkit_lua_default} CACHE STRING "Where the Lua module goes, below the prefix")
set(BOXKIT_INSTALL_PYTHONDIR ${boxkit_python_default} CACHE STRING "Where the Python package goes, below the prefix")
# A distribution's Python package is architecture-independent: it finds the library by its soname
# through the dynamic linker instead of by a path into one architecture's folder.
option(BOXKIT_PYTHON_LIBRARY_BY_SONAME "The Python package loads libboxkit.so.0 by soname, not by its installed path" OFF)
endif()

if(BOXKIT_LUA_ONLY)
  if(NOT TARGET boxkit_lua)
    message(FATAL_ERROR "BOXKIT_LUA_ONLY: the Lua module needs Lua 5.4's headers (liblua5.4-dev)")
  endif()
  install(TARGETS boxkit_lua LIBRARY DESTINATION ${BOXKIT_INSTALL_LUADIR} COMPONENT lua)
  return()
endif()

# The C++ interface: the libraries, each exported as boxkit::COMPONENT (the package keeps
# boxkit::boxkit_host as an alias of boxkit::host), and the headers of their rooms but the
# internal ones; the C++ core's archive is libboxkit_core.a, so that -lboxkit is the C interface.
set_target_properties(boxkit PROPERTIES OUTPUT_NAME boxkit_core)
set(boxkit_cxx_targets "")
foreach(lib IN LISTS BOXKIT_LIBRARIES)
  boxkit_library_target(target ${lib})
  list(APPEND boxkit_cxx_targets ${target})
  foreach(room IN LISTS BOXKIT_${lib}_ROOMS)
    file(GLOB headers ${BOXKIT_ROOMS_DIR}/${room}/*.hpp)
    foreach(internal IN LISTS BOXKIT_INTERNAL_HEADERS)
      list(REMOVE_ITEM headers ${BOXKIT_ROOMS_DIR}/${internal})
    endforeach()
    install(FILES ${headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/boxkit/${room} COMPONENT dev)
  endforeach()
endforeach()
set_target_properties(boxkit_c_static PROPERTIES EXPORT_NAME c_static)
list(APPEND boxkit_cxx_targets boxkit_c_static)
install(TARGETS ${boxkit_cxx_targets} EXPORT boxkitTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
install(EXPORT boxkitTargets NAMESPACE boxkit:: DESTINATION ${BOXKIT_CMAKE_DIR} COMPONENT dev)

# The C interface: its shared library (the development link in dev; on Windows boxkit.dll in
# bin/ and its import library), its header, and a targets file of its own that needs no other
# package.
# The header named from here, since install() reads a relative name from this folder.
set_target_properties(boxkit_c PROPERTIES EXPORT_NAME c PUBLIC_HEADER ${PROJECT_SOURCE_DIR}/capi/boxkit.h)
install(TARGETS boxkit_c EXPORT boxkitCTargets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT libs
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT libs NAMELINK_COMPONENT dev
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
        PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)
install(EXPORT boxkitCTargets NAMESPACE boxkit:: DESTINATION ${BOXKIT_CMAKE_DIR} COMPONENT dev)

# The Python package, with _libpath.py naming its own library relative to the package's folder.
if("python" IN_LIST BOXKIT_FRONT_ENDS)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/python/boxkit DESTINATION ${BOXKIT_INSTALL_PYTHONDIR}
          COMPONENT python FILES_MATCHING PATTERN "*.py" PATTERN "py.typed"
          PATTERN "__pycache__" EXCLUDE PATTERN "_libpath.py" EXCLUDE)
  if(NOT BOXKIT_PYTHON_LIBRARY_BY_SONAME)
    file(RELATIVE_PATH boxkit_py_to_lib /${BOXKIT_INSTALL_PYTHONDIR}/boxkit
         /${CMAKE_INSTALL_LIBDIR}/libboxkit.so.${PROJECT_VERSION_MAJOR})
    set(BOXKIT_PY_LIBRARY "\"${boxkit_py_to_lib}\"")
  else()
    set(BOXKIT_PY_LIBRARY None)
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/cmake/python_libpath.py.in ${PROJECT_BINARY_DIR}/python/_libpath.py @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/python/_libpath.py DESTINATION ${BOXKIT_INSTALL_PYTHONDIR}/boxkit
          COMPONENT python)
  # The module's calls compiled, for the python3 it was built against.
  if(TARGET boxkit_python_fast)
    install(TARGETS boxkit_python_fast LIBRARY DESTINATION ${BOXKIT_INSTALL_PYTHONDIR}/boxkit COMPONENT python)
  endif()
endif()
if(TARGET boxkit_lua)
  install(TARGETS boxkit_lua LIBRARY DESTINATION ${BOXKIT_INSTALL_LUADIR} COMPONENT lua)
endif()

# The CMake package: components c (the C interface alone, needing no other package), the C++
# libraries one by one (cmake/rooms.cmake's, and c_static) or cxx for all of them. What each
# needs, and the packages each finds, are written into boxkitConfig.cmake from the table.
set(boxkit_find_Threads "find_dependency(Threads)")
set(boxkit_find_ZLIB "find_dependency(ZLIB)")
set(boxkit_find_nlohmann_json "find_dependency(nlohmann_json 3)")
set(boxkit_find_libdeflate
  "find_dependency(PkgConfig)\n  pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET GLOBAL libdeflate)")
list(JOIN BOXKIT_LIBRARIES " " BOXKIT_CONFIG_LIBRARIES)
set(BOXKIT_CONFIG_NEEDS "")
set(BOXKIT_CONFIG_PACKAGES "")
# c_static needs the libraries the C interface links.
get_target_property(boxkit_c_links boxkit_c_static LINK_LIBRARIES)
set(boxkit_c_static_needs "")
foreach(lib IN LISTS BOXKIT_LIBRARIES)
  # What a library needs, and what those need: each needs only libraries above it.
  set(closure "")
  foreach(n IN LISTS BOXKIT_${lib}_NEEDS)
    list(APPEND closure ${n} ${boxkit_closure_${n}})
  endforeach()
  list(REMOVE_DUPLICATES closure)
  set(boxkit_closure_${lib} ${closure})
  boxkit_library_target(target ${lib})
  if(target IN_LIST boxkit_c_links)
    list(APPEND boxkit_c_static_needs ${lib} ${closure})
  endif()
  list(JOIN closure " " closure_text)
  string(APPEND BOXKIT_CONFIG_NEEDS "set(_boxkit_needs_${lib} ${closure_text})\n")
  foreach(package IN LISTS BOXKIT_${lib}_PACKAGES)
    if(NOT DEFINED boxkit_find_${package})
      message(FATAL_ERROR "cmake/rooms.cmake: no way to find the package ${package} written in install.cmake")
    endif()
    string(APPEND BOXKIT_CONFIG_PACKAGES "if(\"${lib}\" IN_LIST _boxkit_load)\n  ${boxkit_find_${package}}\nendif()\n")
  endforeach()
endforeach()
list(REMOVE_DUPLICATES boxkit_c_static_needs)
list(JOIN boxkit_c_static_needs " " closure_text)
string(APPEND BOXKIT_CONFIG_NEEDS "set(_boxkit_needs_c_static ${closure_text})")
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/boxkitConfig.cmake.in
  ${PROJECT_BINARY_DIR}/boxkitConfig.cmake INSTALL_DESTINATION ${BOXKIT_CMAKE_DIR})
# While the major version is 0, each minor version may change the interface.
if(PROJECT_VERSION_MAJOR EQUAL 0)
  set(boxkit_compatibility SameMinorVersion)
else()
  set(boxkit_compatibility SameMajorVersion)
endif()
write_basic_package_version_file(${PROJECT_BINARY_DIR}/boxkitConfigVersion.cmake
  COMPATIBILITY ${boxkit_compatibility})
install(FILES ${PROJECT_BINARY_DIR}/boxkitConfig.cmake ${PROJECT_BINARY_DIR}/boxkitConfigVersion.cmake
        DESTINATION ${BOXKIT_CMAKE_DIR} COMPONENT dev)

# The pkg-config files and the manual page, where there is pkg-config and man.
if(NOT WIN32)
  # pkg-config files name their prefix from where they are found, so that any --prefix works.
  set(pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
  file(RELATIVE_PATH BOXKIT_PC_TO_PREFIX /${pc_dir} /)
  string(REGEX REPLACE "/$" "" BOXKIT_PC_TO_PREFIX "${BOXKIT_PC_TO_PREFIX}")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/boxkit.pc.in ${PROJECT_BINARY_DIR}/boxkit.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/boxkit.pc DESTINATION ${pc_dir} COMPONENT dev)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/boxkit-c.pc.in ${PROJECT_BINARY_DIR}/boxkit-c.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/boxkit-c.pc DESTINATION ${pc_dir} COMPONENT dev)

  # The manual page, made from the tool's own --help texts and the sections written for it.
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/boxkit.1
    COMMAND ${CMAKE_COMMAND} -DTOOL=$<TARGET_FILE:boxkit_tool> -DOUT=${PROJECT_BINARY_DIR}/boxkit.1
            -DVERSION=${PROJECT_VERSION} -DDATE=${BOXKIT_RELEASE_DATE}
            -DDOCDIR=${CMAKE_INSTALL_FULL_DOCDIR} -DDATADIR=${CMAKE_INSTALL_FULL_DATADIR}
            -P ${PROJECT_SOURCE_DIR}/cmake/manpage.cmake
    DEPENDS boxkit_tool ${PROJECT_SOURCE_DIR}/cmake/manpage.cmake
    COMMENT "Writing the manual page boxkit.1")
  add_custom_target(boxkit_manpage ALL DEPENDS ${PROJECT_BINARY_DIR}/boxkit.1)
  if(BOXKIT_DEBIAN)
    # Debian's manual pages are compressed with gzip -9n (no name or time stamp inside).
    find_program(BOXKIT_GZIP gzip REQUIRED)
    add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/boxkit.1.gz
      COMMAND ${BOXKIT_GZIP} -9nc ${PROJECT_BINARY_DIR}/boxkit.1 > ${PROJECT_BINARY_DIR}/boxkit.1.gz
      DEPENDS ${PROJECT_BINARY_DIR}/boxkit.1 VERBATIM)
    add_custom_target(boxkit_manpage_gz ALL DEPENDS ${PROJECT_BINARY_DIR}/boxkit.1.gz)
    install(FILES ${PROJECT_BINARY_DIR}/boxkit.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tool)
  else()
    install(FILES ${PROJECT_BINARY_DIR}/boxkit.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tool)
  endif()
endif()

# The documents and BOXKIT.COM go with the tool.
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT tool)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT tool)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT tool)
if(BOXKIT_DOS_COM)
  install(FILES ${BOXKIT_DOS_COM} DESTINATION ${CMAKE_INSTALL_DATADIR}/boxkit COMPONENT tool)
endif()
if(NOT BOXKIT_DEBIAN)
  # The Debian packages carry these as copyright and changelog.gz in each package's folder.
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md
          DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT tool)
endif()

# Debian strips as dh_strip does: no .comment or .note in binaries; static archives without debug
# information or link-time-optimisation byte code (their machine code is kept beside it), and
# with deterministic members.
if(BOXKIT_DEBIAN)
  find_program(BOXKIT_STRIP NAMES strip REQUIRED)
  set(boxkit_strip_elf [[
    foreach(f IN LISTS files)
      set(f "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${f}")
      if(EXISTS "${f}")
        execute_process(COMMAND "@BOXKIT_STRIP@" --remove-section=.comment --remove-section=.note "${f}"
                        COMMAND_ERROR_IS_FATAL ANY)
      endif()
    endforeach()]])
  string(REPLACE "@BOXKIT_STRIP@" "${BOXKIT_STRIP}" boxkit_strip_elf "${boxkit_strip_elf}")
  install(CODE "set(files bin/boxkit)\n${boxkit_strip_elf}" COMPONENT tool)
  install(CODE "set(files ${CMAKE_INSTALL_LIBDIR}/libboxkit.so.${PROJECT_VERSION})\n${boxkit_strip_elf}" COMPONENT libs)
  if(TARGET boxkit_lua)
    install(CODE "set(files ${BOXKIT_INSTALL_LUADIR}/boxkit.so)\n${boxkit_strip_elf}" COMPONENT lua)
  endif()
  if(TARGET boxkit_python_fast)
    install(CODE "set(files ${BOXKIT_INSTALL_PYTHONDIR}/boxkit/$<TARGET_FILE_NAME:boxkit_python_fast>)\n${boxkit_strip_elf}"
            COMPONENT python)
  endif()
  set(boxkit_archives "")
  foreach(t IN LISTS boxkit_cxx_targets)
    list(APPEND boxkit_archives "${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:${t}>")
  endforeach()
  install(CODE "
    foreach(f ${boxkit_archives})
      execute_process(COMMAND \"${BOXKIT_STRIP}\" --strip-debug --remove-section=.comment --remove-section=.note
        --enable-deterministic-archives -R .gnu.lto_* -R .gnu.debuglto_* -N __gnu_lto_v1 -N __gnu_lto_slim
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${f}\" COMMAND_ERROR_IS_FATAL ANY)
    endforeach()" COMPONENT dev)
endif()

if(WIN32)
  # `cpack` makes boxkit-VERSION-win64.zip of all of it, one folder at its top.
  set(CPACK_PACKAGE_NAME boxkit)
  set(CPACK_PACKAGE_VENDOR "boxkit")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  include(CPack)
else()
  include(${PROJECT_SOURCE_DIR}/cmake/package.cmake)
endif()
