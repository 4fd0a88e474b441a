# `cpack -G DEB` makes the Debian packages, one per install component, from a build configured
# for /usr (scripts/build-deb configures one with Debian's build flags):
#   libboxkit0      libboxkit.so.0, with shlibs, symbols and an ldconfig trigger
#   libboxkit-dev   headers, static libraries, CMake package, pkg-config files
#   lua-boxkit      the Lua 5.4 module (Provides lua5.4-boxkit)
#   python3-boxkit  the Python package (its compiled calls for this architecture's python3)
#   boxkit          the command, its manual page, the documents and BOXKIT.COM
# Each carries /usr/share/doc/PACKAGE/copyright and changelog.gz, written here from LICENSE and
# CHANGELOG.md when BOXKIT_DEBIAN is on.
set(BOXKIT_DEB_MAINTAINER "boxkit maintainers <maintainers@users.noreply.c-seed-e78c2561.example>"
    CACHE STRING "The Maintainer field of the Debian packages")

set(CPACK_PACKAGE_NAME boxkit)
set(CPACK_PACKAGE_VENDOR "The boxkit authors")
set(CPACK_PACKAGE_CONTACT "${BOXKIT_DEB_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# Each package has its own summary, the first line of its description; none is shared.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

set(boxkit_components libs dev python tool)
if(TARGET boxkit_lua)
  list(APPEND boxkit_components lua)
endif()
set(CPACK_COMPONENTS_ALL ${boxkit_components})
set(boxkit_deb_libs libboxkit${PROJECT_VERSION_MAJOR})
set(boxkit_deb_dev libboxkit-dev)
set(boxkit_deb_lua lua-boxkit)
set(boxkit_deb_python python3-boxkit)
set(boxkit_deb_tool boxkit)
foreach(c IN LISTS boxkit_components)
  string(TOUPPER ${c} C)
  set(CPACK_DEBIAN_${C}_PACKAGE_NAME ${boxkit_deb_${c}})
endforeach()
set(boxkit_v ${PROJECT_VERSION})

# The descriptions: a summary, then lines of at most 80 columns.
set(boxkit_about "boxkit calls text-screen, string and machine routines by name on a simulated PC
(or this computer's printers, keyboard and folders) and shows the 80 x 25 text
screen they leave.")
set(CPACK_DEBIAN_LIBS_DESCRIPTION "routines called by name on a simulated PC - C library
${boxkit_about}
.
This package holds the shared library of the C interface, libboxkit.so.0.")
set(CPACK_DEBIAN_DEV_DESCRIPTION "routines called by name on a simulated PC - development files
${boxkit_about}
.
This package holds the C header boxkit.h, the C++ headers and static libraries,
the CMake package and the pkg-config files boxkit.pc and boxkit-c.pc.")
set(CPACK_DEBIAN_LUA_DESCRIPTION "routines called by name on a simulated PC - Lua 5.4 module
${boxkit_about}
.
This package holds the Lua 5.4 module: require \"boxkit\".")
set(CPACK_DEBIAN_PYTHON_DESCRIPTION "routines called by name on a simulated PC - Python 3 module
${boxkit_about}
.
This package holds the Python 3 package boxkit, over the C interface.")
set(CPACK_DEBIAN_TOOL_DESCRIPTION "routines called by name on a simulated PC - command-line tool
${boxkit_about}
.
This package holds the boxkit command (run, demo, repl), its manual page, the
documents and examples, and BOXKIT.COM, the same routines for real-mode DOS.")

set(CPACK_DEBIAN_LIBS_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_LUA_PACKAGE_SECTION interpreters)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION utils)

# With its compiled calls the package is for this architecture and this python3; without them
# it is ctypes alone, for any.
if(TARGET boxkit_python_fast)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SHLIBDEPS OFF)
endif()
set(CPACK_DEBIAN_DEV_PACKAGE_SHLIBDEPS OFF)

# libboxkit-dev: the library it links against, and the packages its files name (the static
# libraries' dependencies in boxkit.pc and the CMake package; nlohmann-json's headers).
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS
  "${boxkit_deb_libs} (= ${boxkit_v}), libdeflate-dev, zlib1g-dev, nlohmann-json3-dev")
if(TARGET boxkit_python_fast)
  # The compiled module is named for the python3 it was built against.
  math(EXPR boxkit_py_next "${BOXKIT_PYTHON_MINOR} + 1")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
    "python3 (>= ${BOXKIT_PYTHON_MAJOR}.${BOXKIT_PYTHON_MINOR}~), python3 (<< ${BOXKIT_PYTHON_MAJOR}.${boxkit_py_next}), ${boxkit_deb_libs} (>= ${boxkit_v})")
else()
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3:any, ${boxkit_deb_libs} (>= ${boxkit_v})")
endif()
set(CPACK_DEBIAN_LUA_PACKAGE_PROVIDES "lua5.4-boxkit")
set(CPACK_DEBIAN_LUA_PACKAGE_ENHANCES "lua5.4")
# The print system's library is loaded when ISPRN first asks it, the X library when the keyboard's
# locks are first wanted away from a console, the line editor when the REPL first reads from a
# terminal: dpkg-shlibdeps sees none of them.
set(CPACK_DEBIAN_LIBS_PACKAGE_RECOMMENDS "libcups2, libx11-6")
set(CPACK_DEBIAN_LUA_PACKAGE_RECOMMENDS "libcups2, libx11-6")
set(CPACK_DEBIAN_TOOL_PACKAGE_RECOMMENDS "libcups2, libx11-6, libedit2")
set(CPACK_DEBIAN_TOOL_PACKAGE_SUGGESTS "dosbox")

# Control files, written into the build tree.
set(boxkit_deb ${PROJECT_BINARY_DIR}/debian)
set(boxkit_read OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
set(boxkit_exec ${boxkit_read} OWNER_EXECUTE GROUP_EXECUTE WORLD_EXECUTE)
function(boxkit_control_file path text)
  file(WRITE ${path} "${text}")
  if(path MATCHES "/(postinst|postrm|prerm|preinst)$")
    file(CHMOD ${path} PERMISSIONS ${boxkit_exec})
  else()
    file(CHMOD ${path} PERMISSIONS ${boxkit_read})
  endif()
endfunction()

# libboxkit0: shlibs and the ldconfig trigger. cpack would add postinst and postrm scripts
# calling ldconfig beside the trigger wherever it looks at a library in /usr/lib, which it does
# to run dpkg-shlibdeps; so for this package dpkg-shlibdeps runs in cmake/cpack_project.cmake
# instead. symbols is made from the built library.
boxkit_control_file(${boxkit_deb}/libs/shlibs
  "libboxkit ${PROJECT_VERSION_MAJOR} ${boxkit_deb_libs} (>= ${boxkit_v})\n")
boxkit_control_file(${boxkit_deb}/libs/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_LIBS_PACKAGE_CONTROL_EXTRA
  ${boxkit_deb}/libs/shlibs ${boxkit_deb}/libs/symbols ${boxkit_deb}/libs/triggers)
set(CPACK_DEBIAN_LIBS_PACKAGE_SHLIBDEPS OFF)
if(TARGET boxkit_c)
  file(GENERATE OUTPUT ${boxkit_deb}/cpack_project.cmake CONTENT
"set(BOXKIT_SHLIBDEPS_LIBRARY \"$<TARGET_FILE:boxkit_c>\")
set(BOXKIT_SHLIBDEPS_PACKAGE LIBS)
include(\"${PROJECT_SOURCE_DIR}/cmake/cpack_project.cmake\")
")
  set(CPACK_PROJECT_CONFIG_FILE ${boxkit_deb}/cpack_project.cmake)
endif()
if(TARGET boxkit_c)
  add_custom_command(OUTPUT ${boxkit_deb}/libs/symbols
    COMMAND ${CMAKE_COMMAND} -DLIBRARY=$<TARGET_FILE:boxkit_c> -DPACKAGE=${boxkit_deb_libs}
            -DOUT=${boxkit_deb}/libs/symbols -P ${PROJECT_SOURCE_DIR}/cmake/debsymbols.cmake
    DEPENDS boxkit_c ${PROJECT_SOURCE_DIR}/cmake/debsymbols.cmake
    COMMENT "Writing the symbols file of libboxkit.so" VERBATIM)
  add_custom_target(boxkit_deb_symbols ALL DEPENDS ${boxkit_deb}/libs/symbols)
endif()

# python3-boxkit: byte code compiled on installation and removed before removal, as Debian's
# Python packages do (py3compile and py3clean come with python3).
set(boxkit_py_pkg ${boxkit_deb_python})
boxkit_control_file(${boxkit_deb}/python/postinst "#!/bin/sh
set -e
if command -v py3compile >/dev/null 2>&1; then
\tpy3compile -p ${boxkit_py_pkg}
fi
")
boxkit_control_file(${boxkit_deb}/python/prerm "#!/bin/sh
set -e
if command -v py3clean >/dev/null 2>&1; then
\tpy3clean -p ${boxkit_py_pkg}
else
\trm -rf /usr/${BOXKIT_INSTALL_PYTHONDIR}/boxkit/__pycache__
fi
")
set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_EXTRA ${boxkit_deb}/python/postinst ${boxkit_deb}/python/prerm)

# copyright (machine-readable) and changelog.gz in each package's documents.
if(BOXKIT_DEBIAN)
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE boxkit_license)
  string(REGEX REPLACE "^MIT License\n\n[^\n]*\n\n" "" boxkit_license "${boxkit_license}")
  string(REGEX REPLACE "\n$" "" boxkit_license "${boxkit_license}")
  string(REPLACE "\n\n" "\n.\n" boxkit_license "${boxkit_license}")
  string(REPLACE "\n" "\n " boxkit_license " ${boxkit_license}")
  file(WRITE ${boxkit_deb}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: boxkit
Upstream-Contact: ${BOXKIT_DEB_MAINTAINER}

Files: *
Copyright: 2026 The boxkit authors
License: Expat
${boxkit_license}
")
  execute_process(COMMAND ${CMAKE_COMMAND} -DIN=${PROJECT_SOURCE_DIR}/CHANGELOG.md -DOUT=${boxkit_deb}/changelog
                  -DPACKAGE=boxkit "-DMAINTAINER=${BOXKIT_DEB_MAINTAINER}" -P ${PROJECT_SOURCE_DIR}/cmake/debchangelog.cmake
                  RESULT_VARIABLE boxkit_status)
  if(NOT boxkit_status EQUAL 0)
    message(FATAL_ERROR "CHANGELOG.md could not be turned into a Debian changelog")
  endif()
  find_program(BOXKIT_GZIP gzip REQUIRED)
  execute_process(COMMAND ${BOXKIT_GZIP} -9nf ${boxkit_deb}/changelog)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
  foreach(c IN LISTS boxkit_components)
    install(FILES ${boxkit_deb}/copyright ${boxkit_deb}/changelog.gz
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${boxkit_deb_${c}} COMPONENT ${c})
  endforeach()
  # lintian's reasons for what it would otherwise flag.
  foreach(c IN LISTS boxkit_components)
    if(EXISTS ${PROJECT_SOURCE_DIR}/debian/${boxkit_deb_${c}}.lintian-overrides)
      install(FILES ${PROJECT_SOURCE_DIR}/debian/${boxkit_deb_${c}}.lintian-overrides
              DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME ${boxkit_deb_${c}} COMPONENT ${c})
    endif()
  endforeach()
endif()
include(CPack)
