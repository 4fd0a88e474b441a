# The options that every target of the build takes, in one place: the sanitizers of
# BOXKIT_SANITIZE for all of them, and boxkit_target_options() for each target's own warnings,
# position-independent code and visibility.

# Sanitizers for the whole build, as -fsanitize= takes them: address,undefined or thread (the
# asan and tsan presets), address,undefined,fuzzer-no-link (the fuzz preset). Every C and C++
# target is compiled and linked with them, so a program's sanitizer runtime comes first; the
# tests that run the library inside other programs (Lua, Python, an installation) read
# BOXKIT_SANITIZERS, the same as a list.
set(BOXKIT_SANITIZE "" CACHE STRING "Sanitizers for every target, as -fsanitize= takes them; empty for none")
string(REPLACE "," ";" BOXKIT_SANITIZERS "${BOXKIT_SANITIZE}")
if(BOXKIT_SANITIZE)
  add_compile_options(-fsanitize=${BOXKIT_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${BOXKIT_SANITIZE})
endif()
if(CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  message(WARNING "CMAKE_CXX_FLAGS names a sanitizer: set BOXKIT_SANITIZE instead, which the C interface and "
                  "the tests of the Lua and Python modules and of the installation follow")
endif()

# The warnings of the build, which it is clean under. Linked by boxkit_target_options().
add_library(boxkit_warnings INTERFACE)
target_compile_options(boxkit_warnings INTERFACE
  $<$<CXX_COMPILER_ID:GNU,Clang>:-Wall -Wextra -Wpedantic -Wconversion>)

# boxkit_target_options(TARGET [PIC] [HIDDEN]): the options of one of boxkit's own targets: the
# warnings on its sources; with PIC position-independent code (a static library that also goes
# into a shared object); with HIDDEN only the symbols it marks for export visible (a shared
# object or module with a symbol list of its own).
function(boxkit_target_options target)
  cmake_parse_arguments(PARSE_ARGV 1 opt "PIC;HIDDEN" "" "")
  if(opt_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "boxkit_target_options(${target}): unknown arguments ${opt_UNPARSED_ARGUMENTS}")
  endif()
  target_link_libraries(${target} PRIVATE $<BUILD_INTERFACE:boxkit_warnings>)
  if(opt_PIC)
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  endif()
  if(opt_HIDDEN)
    set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  endif()
endfunction()
