# The suite on Windows, run under wine. Every test of the Linux suite runs here too, except the
# ones listed below, each with the Linux facility (or Linux-only dependency) it needs.
set(boxkit_test_dirs callif pc screen measure machine runtime script capi)

# boxkit.exe against the Linux tool of the default preset's build (build/boxkit), every format
# of every example byte for byte, and the golden reports.
set(BOXKIT_LINUX_TOOL ${PROJECT_SOURCE_DIR}/build/boxkit CACHE FILEPATH "The Linux tool boxkit.exe is compared with")
add_test(NAME tool.windows
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tool/windows.sh ${CMAKE_CROSSCOMPILING_EMULATOR}
                 $<TARGET_FILE:boxkit_tool> ${BOXKIT_LINUX_TOOL} ${PROJECT_SOURCE_DIR})
set_tests_properties(tool.windows PROPERTIES SKIP_RETURN_CODE 77)
