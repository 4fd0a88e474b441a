# Read by cpack before it makes the packages: the Depends of the package of component
# BOXKIT_SHLIBDEPS_PACKAGE from dpkg-shlibdeps run on BOXKIT_SHLIBDEPS_LIBRARY (see package.cmake).
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
find_program(BOXKIT_DPKG_SHLIBDEPS dpkg-shlibdeps REQUIRED)
get_filename_component(_boxkit_dir "${BOXKIT_SHLIBDEPS_LIBRARY}" DIRECTORY)
set(_boxkit_dir "${_boxkit_dir}/shlibdeps")
file(MAKE_DIRECTORY "${_boxkit_dir}/debian")
file(TOUCH "${_boxkit_dir}/debian/control")
execute_process(COMMAND ${BOXKIT_DPKG_SHLIBDEPS} -O "${BOXKIT_SHLIBDEPS_LIBRARY}"
                WORKING_DIRECTORY "${_boxkit_dir}" OUTPUT_VARIABLE _boxkit_out ERROR_VARIABLE _boxkit_err
                RESULT_VARIABLE _boxkit_status OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT _boxkit_status EQUAL 0 OR NOT _boxkit_out MATCHES "shlibs:Depends=([^\n]*)")
  message(FATAL_ERROR "dpkg-shlibdeps failed on ${BOXKIT_SHLIBDEPS_LIBRARY}: ${_boxkit_err}")
endif()
set(CPACK_DEBIAN_${BOXKIT_SHLIBDEPS_PACKAGE}_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
file(REMOVE_RECURSE "${_boxkit_dir}")
