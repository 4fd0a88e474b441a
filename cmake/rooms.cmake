# The rooms of the build and the libraries they make, written once. The top CMakeLists.txt adds
# the rooms in this order, install.cmake installs each library and its rooms' headers, the CMake
# package's components and what each needs come from here (boxkitConfig.cmake.in), the tests
# follow the rooms and front ends (tests/CMakeLists.txt), and CI's clang-tidy reads the list the
# build writes (rooms.txt in the build tree).

# Where the library's rooms live in the source tree.
set(BOXKIT_ROOMS_DIR ${PROJECT_SOURCE_DIR}/boxkit)

# The platform the build is for, which picks the host back ends and the front ends.
if(EMSCRIPTEN)
  set(BOXKIT_PLATFORM wasm)
elseif(WIN32)
  set(BOXKIT_PLATFORM windows)
else()
  set(BOXKIT_PLATFORM linux)
endif()

set(BOXKIT_LIBRARIES "")
set(BOXKIT_ROOMS "")
# boxkit_library(COMPONENT [ROOMS room...] [NEEDS component...] [PACKAGES package...]
#                [NOT platform|lua_only...]): a library of the build, boxkit::COMPONENT (the core
# is the target boxkit, the others boxkit_COMPONENT), made of the rooms named (each room's
# CMakeLists.txt adds its sources to it), linking the components it needs; PACKAGES are what a
# consumer of its static archive finds (boxkitConfig.cmake writes them); NOT leaves it out of
# the builds named. A component that is left out is dropped from every other's NEEDS.
function(boxkit_library component)
  cmake_parse_arguments(PARSE_ARGV 1 lib "" "" "ROOMS;NEEDS;PACKAGES;NOT")
  if(BOXKIT_PLATFORM IN_LIST lib_NOT OR (BOXKIT_LUA_ONLY AND "lua_only" IN_LIST lib_NOT))
    return()
  endif()
  set(needs "")
  foreach(n IN LISTS lib_NEEDS)
    if(n IN_LIST BOXKIT_LIBRARIES)
      list(APPEND needs ${n})
    endif()
  endforeach()
  set(BOXKIT_LIBRARIES ${BOXKIT_LIBRARIES} ${component} PARENT_SCOPE)
  set(BOXKIT_ROOMS ${BOXKIT_ROOMS} ${lib_ROOMS} PARENT_SCOPE)
  set(BOXKIT_${component}_ROOMS ${lib_ROOMS} PARENT_SCOPE)
  set(BOXKIT_${component}_NEEDS ${needs} PARENT_SCOPE)
  set(BOXKIT_${component}_PACKAGES ${lib_PACKAGES} PARENT_SCOPE)
endfunction()

# boxkit_library_target(VAR COMPONENT): the target name of a component.
function(boxkit_library_target var component)
  if(component STREQUAL "core")
    set(${var} boxkit PARENT_SCOPE)
  else()
    set(${var} boxkit_${component} PARENT_SCOPE)
  endif()
endfunction()

# The host back ends: what every host shares (the host PC, DOS's path rules, the lock and
# printer interfaces) in pc/host/, and each system's own beside it.
if(BOXKIT_PLATFORM STREQUAL "windows")
  set(boxkit_host_os pc/win)
  set(boxkit_host_packages "")
  set(boxkit_render_packages ZLIB)
else()
  set(boxkit_host_os pc/linux)
  set(boxkit_host_packages Threads)
  set(boxkit_render_packages libdeflate ZLIB)
endif()

# The libraries, each needing only those above it: component, rooms, the components it needs, the
# packages its archive links, the builds that leave it out.
boxkit_library(core    ROOMS callif pc screen measure machine runtime)
boxkit_library(io      ROOMS io                          NEEDS core                    NOT wasm)
boxkit_library(host    ROOMS pc/host ${boxkit_host_os}   NEEDS core                    NOT wasm
               PACKAGES ${boxkit_host_packages})
boxkit_library(render  ROOMS render                      NEEDS core PACKAGES ${boxkit_render_packages})
boxkit_library(script  ROOMS script                      NEEDS core render)
boxkit_library(report  ROOMS report                      NEEDS core PACKAGES nlohmann_json)
boxkit_library(context ROOMS context                     NEEDS core host render script report)

# The rooms of the routines themselves, which use only callif/ and pc/pc.hpp: BOXKIT.COM builds
# them for real-mode DOS too.
set(BOXKIT_ROUTINE_ROOMS screen measure machine)

# The front ends, each a thin layer over the libraries, added after them: the command, the C
# interface, the Lua and Python modules, BOXKIT.COM, the browser's module.
if(BOXKIT_LUA_ONLY)
  set(BOXKIT_FRONT_ENDS lua)
elseif(BOXKIT_PLATFORM STREQUAL "windows")
  set(BOXKIT_FRONT_ENDS tool capi)
elseif(BOXKIT_PLATFORM STREQUAL "wasm")
  set(BOXKIT_FRONT_ENDS web)
else()
  set(BOXKIT_FRONT_ENDS tool capi lua python dos)
endif()

# Headers of the rooms that are theirs alone, never installed: the routines' painting helpers
# and the script's compiled form.
set(BOXKIT_INTERNAL_HEADERS screen/paint.hpp script/code.hpp)

# boxkit_add_library(COMPONENT SOURCES...): defines the library of a component named above, with
# its alias boxkit::COMPONENT (boxkit::boxkit for the core), the name it is exported under, the
# components it needs linked publicly and the library options (position-independent, since the libraries also go into
# shared objects, but in the WebAssembly module, which links them statically and where
# position-independent code is slower).
function(boxkit_add_library component)
  if(NOT component IN_LIST BOXKIT_LIBRARIES)
    message(FATAL_ERROR "boxkit_add_library(${component}): not a library of this build in cmake/rooms.cmake")
  endif()
  boxkit_library_target(target ${component})
  if(component STREQUAL "core")
    set(name boxkit)
  else()
    set(name ${component})
  endif()
  add_library(${target} ${ARGN})
  add_library(boxkit::${name} ALIAS ${target})
  set_target_properties(${target} PROPERTIES EXPORT_NAME ${name})
  foreach(n IN LISTS BOXKIT_${component}_NEEDS)
    boxkit_library_target(t ${n})
    target_link_libraries(${target} PUBLIC ${t})
  endforeach()
  if(EMSCRIPTEN)
    boxkit_target_options(${target})
  else()
    boxkit_target_options(${target} PIC)
  endif()
endfunction()
