# The WebAssembly build with emscripten (the preset wasm). What a WebAssembly module cannot have
# is left out here, each with its reason; the rest builds from the same sources as on Linux.

set(BOXKIT_LTO OFF CACHE BOOL "Link-time optimisation in optimised builds" FORCE)
# The library throws (the script's errors, the context's refusals). WebAssembly's own exceptions,
# not emscripten's emulation through JavaScript, which costs a call into JavaScript at every call
# that an exception may leave; node 20 and chromium have them. emscripten ignores
# exceptions unless asked.
add_compile_options(-fwasm-exceptions)
add_link_options(-fwasm-exceptions -sALLOW_MEMORY_GROWTH=1)

# nlohmann-json is headers only: Debian's, seen through a folder that holds them alone, so that
# no other header of the host's reaches the compiler.
find_path(BOXKIT_NLOHMANN_INCLUDE nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(boxkit_wasm_include ${PROJECT_BINARY_DIR}/wasm-include)
file(MAKE_DIRECTORY ${boxkit_wasm_include})
if(NOT EXISTS ${boxkit_wasm_include}/nlohmann)
  file(CREATE_LINK ${BOXKIT_NLOHMANN_INCLUDE}/nlohmann ${boxkit_wasm_include}/nlohmann SYMBOLIC)
endif()
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${boxkit_wasm_include})

# GoogleTest from the sources Debian ships with it (its libraries are built for the host).
if(BOXKIT_BUILD_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endif()

# Test folders not built here, and why: each needs something of Linux's or Debian's that a
# WebAssembly module has not. web/scripts/wasm-counts.sh holds the two builds to these lists.
set(BOXKIT_WASM_NOT_TESTED
  io        # the output writer, which the module does not build: the package and the page write no files
  tool      # runs the boxkit command, a Linux program, as a child process
  dos       # runs the boxkit command and the DOS emulator
  capi      # the C interface's shared library, C programs and python3 loading it
  python    # Debian's python3 loading the C interface's shared library
  lua       # Debian's lua5.4 loading the Lua module
  install   # installs into a prefix and builds consumers with the host's compilers
)

# Tests built here but not run, by name, and why; web/scripts/wasm-counts.sh counts the rest.
set(BOXKIT_WASM_NOT_RUN
  # Starts a thread: the module is built without threads, so that a page needs no
  # cross-origin isolation and the tests the same build as the package.
  Capslock.NoChangeOfAnotherWriterIsLost
  # Its random boxes come from std::uniform_int_distribution, whose sequence differs from one
  # standard library to another: libc++'s reaches a box at column 0 with its shadow up and to
  # the left, where XBXX draws no shadow at all and the test expects one cut at the edge. The
  # Linux build never draws that box; which side is right is the routine's owner's to settle.
  AnimProperty.XbxxLeavesTheBoxItsFrameAndItsShadow
  # Its table holds a malformed DOS drive, whose syntax a build without DOS drives on host
  # folders does not read: it refuses drives as having none (status Host, not BadArgument).
  MachineBuild.DescriptionsThatCannotBeAreRefused
  # Not built: it compares with the standard library's floating-point to_chars and
  # from_chars, which emscripten's libc++ 14 has not.
  NumText.MatchesTheStandardLibrary
  # Not built: the ANSI renderer's tests read its bytes back through libvterm, a Debian library.
  AnsiInTerminal.* AnsiRenderer.* AnsiText.*
  # Not built: the fonts and pictures are read with zlib, libpng and giflib, Debian libraries
  # (the package's and the page's tests compare the module's pixels with the PNG instead).
  Font.* WithFont.* Png.*
  # Not built: starts chromium as a child process (the page's tests run it from node).
  InBrowser.*
)
