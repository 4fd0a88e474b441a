# The Windows build (cmake/mingw-w64.cmake): what the cross compiler's own tree lacks, taken from
# the build machine's Debian packages without mixing its system headers into the build.
# - nlohmann-json and CLI11 are header-only: their folders are linked into a staging folder of
#   the build tree, so that /usr/include itself never reaches the cross compiler.
# - GoogleTest is built from Debian's sources (/usr/src/googletest) with the cross compiler.
# - Test programs run under wine in a wine prefix of the build tree's own, through wine-run;
#   ctest starts the wine server before the tests and stops it after them (CTestCustom.cmake).
set(BOXKIT_WINDOWS_STAGE ${PROJECT_BINARY_DIR}/windows-deps)
file(MAKE_DIRECTORY ${BOXKIT_WINDOWS_STAGE}/include)

function(boxkit_stage_headers name)
  if(NOT EXISTS ${BOXKIT_WINDOWS_STAGE}/include/${name})
    if(NOT EXISTS /usr/include/${name})
      message(FATAL_ERROR "/usr/include/${name} is missing: install the Debian package that holds it")
    endif()
    file(CREATE_LINK /usr/include/${name} ${BOXKIT_WINDOWS_STAGE}/include/${name} SYMBOLIC)
  endif()
endfunction()

# A package configuration file that makes an imported header-only target of the staged headers.
function(boxkit_stage_package package target)
  boxkit_stage_headers(${ARGN})
  set(dir ${BOXKIT_WINDOWS_STAGE}/${package})
  file(WRITE ${dir}/${package}Config.cmake
    "if(NOT TARGET ${target})\n"
    "  add_library(${target} INTERFACE IMPORTED)\n"
    "  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${BOXKIT_WINDOWS_STAGE}/include)\n"
    "endif()\n")
  file(WRITE ${dir}/${package}ConfigVersion.cmake
    "set(PACKAGE_VERSION 99)\nset(PACKAGE_VERSION_COMPATIBLE TRUE)\n")
  set(${package}_DIR ${dir} CACHE PATH "" FORCE)
endfunction()

boxkit_stage_package(nlohmann_json nlohmann_json::nlohmann_json nlohmann)
boxkit_stage_package(CLI11 CLI11::CLI11 CLI)

# A program that needs only system DLLs: the C and C++ runtimes and winpthreads linked in.
add_link_options(-static)
# zlib linked in too (the PNG encoder and the font reader).
set(ZLIB_USE_STATIC_LIBS ON)
# zlib linked in too (the PNG encoder and the font reader).
set(ZLIB_USE_STATIC_LIBS ON)

if(BOXKIT_BUILD_TESTS)
  if(NOT EXISTS /usr/src/googletest/CMakeLists.txt)
    message(FATAL_ERROR "/usr/src/googletest is missing: install googletest")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  # find_package(GTest) finds these targets.
  set(dir ${BOXKIT_WINDOWS_STAGE}/GTest)
  file(WRITE ${dir}/GTestConfig.cmake "# GoogleTest built in this tree (cmake/windows.cmake)\n")
  set(GTest_DIR ${dir} CACHE PATH "" FORCE)

  # Test discovery runs the programs under wine when ctest runs, after the wine server is up.
  set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)

  find_program(BOXKIT_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
  find_program(BOXKIT_WINE64 NAMES wine64 wine)
  find_program(BOXKIT_WINESERVER NAMES wineserver PATHS /usr/lib/wine NO_DEFAULT_PATH)
  find_program(BOXKIT_WINESERVER NAMES wineserver)
  if(NOT BOXKIT_WINE64 OR NOT BOXKIT_WINESERVER)
    message(FATAL_ERROR "wine is missing: apt-get install --no-install-recommends wine wine64")
  endif()
  set(BOXKIT_WINEPREFIX ${PROJECT_BINARY_DIR}/wineprefix)
  # Programs find boxkit.dll through wine's path: its folder on wine's drive Z:, which is /.
  string(REPLACE "/" "\\" BOXKIT_WINEPATH "Z:${PROJECT_BINARY_DIR}/capi")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/wine-run.in ${PROJECT_BINARY_DIR}/wine-run @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE)
  file(WRITE ${PROJECT_BINARY_DIR}/CTestCustom.cmake
    "set(CTEST_CUSTOM_PRE_TEST \"${PROJECT_BINARY_DIR}/wine-run --start\")\n"
    "set(CTEST_CUSTOM_POST_TEST \"${PROJECT_BINARY_DIR}/wine-run --stop\")\n")
endif()
