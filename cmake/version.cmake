# The project's version is written in several files that other tools read without CMake: the C
# header's macros, pyproject.toml, the Python package's __version__, the npm package's
# web/package.json, the rockspec's name and version, and CHANGELOG.md's newest entry.
# Configuring stops when one of them says another version. The newest entry's date is the
# release date (the manual page's).
set(boxkit_version_errors "")
file(STRINGS ${PROJECT_SOURCE_DIR}/capi/boxkit.h boxkit_h_version REGEX "^#define BOXKIT_VERSION_(MAJOR|MINOR|PATCH) ")
set(boxkit_h "")
foreach(part MAJOR MINOR PATCH)
  string(REGEX MATCH "BOXKIT_VERSION_${part} ([0-9]+)" _ "${boxkit_h_version}")
  list(APPEND boxkit_h "${CMAKE_MATCH_1}")
endforeach()
list(JOIN boxkit_h "." boxkit_h)
file(STRINGS ${PROJECT_SOURCE_DIR}/capi/boxkit.h boxkit_h_string REGEX "^#define BOXKIT_VERSION \"")
if(NOT boxkit_h STREQUAL PROJECT_VERSION OR NOT boxkit_h_string MATCHES "\"${PROJECT_VERSION}\"")
  string(APPEND boxkit_version_errors "\n  capi/boxkit.h says ${boxkit_h} (${boxkit_h_string})")
endif()

file(STRINGS ${PROJECT_SOURCE_DIR}/pyproject.toml boxkit_py_version REGEX "^version *= *\"")
if(NOT boxkit_py_version MATCHES "\"${PROJECT_VERSION}\"")
  string(APPEND boxkit_version_errors "\n  pyproject.toml says ${boxkit_py_version}")
endif()

# The Python package's __version__.
file(STRINGS ${PROJECT_SOURCE_DIR}/python/boxkit/__init__.py boxkit_py_init REGEX "^__version__")
if(NOT boxkit_py_init MATCHES "\"${PROJECT_VERSION}\"")
  string(APPEND boxkit_version_errors "\n  python/boxkit/__init__.py says ${boxkit_py_init}")
endif()

# The npm package's version.
file(STRINGS ${PROJECT_SOURCE_DIR}/web/package.json boxkit_npm_version REGEX "^  \"version\": ")
if(NOT boxkit_npm_version MATCHES "\"${PROJECT_VERSION}\"")
  string(APPEND boxkit_version_errors "\n  web/package.json says ${boxkit_npm_version}")
endif()

file(GLOB boxkit_rockspecs RELATIVE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/boxkit-*.rockspec)
if(NOT boxkit_rockspecs STREQUAL "boxkit-${PROJECT_VERSION}-1.rockspec")
  string(APPEND boxkit_version_errors "\n  the rockspec is '${boxkit_rockspecs}', not boxkit-${PROJECT_VERSION}-1.rockspec")
else()
  file(STRINGS ${PROJECT_SOURCE_DIR}/${boxkit_rockspecs} boxkit_rock_version REGEX "^version *= *\"")
  if(NOT boxkit_rock_version MATCHES "\"${PROJECT_VERSION}-1\"")
    string(APPEND boxkit_version_errors "\n  ${boxkit_rockspecs} says ${boxkit_rock_version}")
  endif()
endif()

file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG.md boxkit_changes REGEX "^## [0-9]")
list(GET boxkit_changes 0 boxkit_newest)
if(NOT boxkit_newest MATCHES "^## ${PROJECT_VERSION} \\(([0-9-]+)\\)$")
  string(APPEND boxkit_version_errors "\n  CHANGELOG.md's newest entry is '${boxkit_newest}'")
endif()
set(BOXKIT_RELEASE_DATE ${CMAKE_MATCH_1})

if(boxkit_version_errors)
  message(FATAL_ERROR "The project's version is ${PROJECT_VERSION}, but${boxkit_version_errors}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/capi/boxkit.h ${PROJECT_SOURCE_DIR}/pyproject.toml ${PROJECT_SOURCE_DIR}/CHANGELOG.md
  ${PROJECT_SOURCE_DIR}/boxkit-${PROJECT_VERSION}-1.rockspec ${PROJECT_SOURCE_DIR}/web/package.json)
