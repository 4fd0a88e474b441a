# `cpack -G DEB` makes boxkit_VERSION_ARCH.deb of everything `cmake --install` puts in place,
# installed below /usr, with its dependencies on shared libraries found by dpkg-shlibdeps.
set(CPACK_PACKAGE_NAME boxkit)
set(CPACK_PACKAGE_VENDOR "boxkit")
set(CPACK_PACKAGE_CONTACT "boxkit maintainers <boxkit@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
  "The boxkit command (run, demo, repl), the static C++ libraries with their headers, CMake\n package and pkg-config files, the C interface, and modules for Lua 5.4 and Python 3.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libboxkit.so.0: a shlibs file for packages built against it, and ldconfig run on install.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# The Lua module needs an interpreter to load it; the Python module is plain Python; the print
# system's library is loaded when ISPRN first asks it, the X library when the keyboard's locks are
# first wanted away from a console and the line editor when the REPL first reads from a terminal
# (so dpkg-shlibdeps sees none of them).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libcups2, libx11-6, libedit2, lua5.4, python3")
# What a program built against the static C++ libraries links besides them (see boxkit.pc).
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libdeflate-dev, zlib1g-dev, nlohmann-json3-dev")
# Python writes byte code beside the module when root imports it; it goes with the package.
set(boxkit_prerm ${PROJECT_BINARY_DIR}/debian/prerm)
file(WRITE ${boxkit_prerm}
  "#!/bin/sh\nset -e\nrm -f /usr/${BOXKIT_INSTALL_PYTHONDIR}/__pycache__/boxkit.*.pyc\n")
file(CHMOD ${boxkit_prerm} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
     WORLD_READ WORLD_EXECUTE)
set(boxkit_triggers ${PROJECT_BINARY_DIR}/debian/triggers)
file(WRITE ${boxkit_triggers} "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${boxkit_prerm} ${boxkit_triggers})
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
