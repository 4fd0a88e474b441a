# The suite on Windows, run under wine. Every test of the Linux suite runs here too, except the
# ones listed below, each with the Linux facility (or Linux-only dependency) it needs.
# The rooms' folders but render's and the tool's, whose parts that run here are below, and the
# installation's.
list(REMOVE_ITEM boxkit_test_dirs render tool install)

# The parts of the render and display tests that need nothing of Linux.
boxkit_test(render_test render/cell_test.cpp render/html_test.cpp render/font_test.cpp)
target_compile_definitions(render_test PRIVATE BOXKIT_ARTEFACT_DIR="${CMAKE_CURRENT_BINARY_DIR}/render/artefacts")
boxkit_test(display_test tool/clock_test.cpp tool/keys_test.cpp tool/win/held_test.cpp)
target_link_libraries(display_test PRIVATE boxkit_display boxkit_script)

# boxkit.exe against the Linux tool of the default preset's build (build/boxkit), every format
# of every example byte for byte, and the golden reports.
set(BOXKIT_LINUX_TOOL ${PROJECT_SOURCE_DIR}/build/boxkit CACHE FILEPATH "The Linux tool boxkit.exe is compared with")
add_test(NAME tool.windows
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tool/windows.sh ${CMAKE_CROSSCOMPILING_EMULATOR}
                 $<TARGET_FILE:boxkit_tool> ${BOXKIT_LINUX_TOOL} ${PROJECT_SOURCE_DIR})
set_tests_properties(tool.windows PROPERTIES SKIP_RETURN_CODE 77)
# Names beyond ASCII: every file and folder the tool reaches, through the wide API.
add_test(NAME tool.windows.paths
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tool/windows-paths.sh ${CMAKE_CROSSCOMPILING_EMULATOR}
                 $<TARGET_FILE:boxkit_tool> ${BOXKIT_LINUX_TOOL} ${PROJECT_SOURCE_DIR})
set_tests_properties(tool.windows.paths PROPERTIES SKIP_RETURN_CODE 77)
# Help, paths, folders and the REPL as a Windows user types them (the REPL in tmux, for a console).
add_test(NAME tool.windows.typed
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tool/windows-console.sh ${CMAKE_CROSSCOMPILING_EMULATOR}
                 $<TARGET_FILE:boxkit_tool> ${BOXKIT_LINUX_TOOL} ${PROJECT_SOURCE_DIR})
set_tests_properties(tool.windows.typed PROPERTIES SKIP_RETURN_CODE 77 RESOURCE_LOCK wine_console)

# boxkit.exe leaves the console's code page and modes as it found them, however it ends: under
# script(1), which gives wine a terminal and so a console; the findings go to a file.
add_executable(tool_win_console_state_test tool/win/console_state_test.cpp)
target_link_options(tool_win_console_state_test PRIVATE -municode)
find_program(BOXKIT_SCRIPT script)
if(BOXKIT_SCRIPT)
  set(log ${CMAKE_CURRENT_BINARY_DIR}/console_state_test.log)
  string(REPLACE "/" "\\\\" examples "Z:${PROJECT_SOURCE_DIR}/examples")
  string(REPLACE "/" "\\\\" winlog "Z:${log}")
  add_test(NAME tool.windows.console
           COMMAND sh -c "${BOXKIT_SCRIPT} -qfec '${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:tool_win_console_state_test> \"${winlog}\" $<TARGET_FILE:boxkit_tool> \"${examples}\"' /dev/null </dev/null >/dev/null; s=$?; cat '${log}'; exit $s")
  set_tests_properties(tool.windows.console PROPERTIES SKIP_RETURN_CODE 77 RESOURCE_LOCK wine_console)
endif()

# The tests of the Linux suite that do not run here, each group with what it needs. A test of
# the Linux build that neither runs here nor matches one of these fails suite.windows.
set(BOXKIT_WINDOWS_EXCLUDED
  "^(Configs/)?AnsiInTerminal\\.|^AnsiRenderer\\.|^AnsiText\\.=checked in a terminal emulator (libvterm), a Linux library here"
  "^(WithFont|Font|Png)\\.=decodes PNG and GIF with libpng and giflib, Linux libraries here (tool.windows compares the pictures with the Linux tool's instead)"
  "^InBrowser\\.=a headless Chromium of Linux"
  "^(CapiPrinters|CupsNoAnswer|CupsScheduler|CupsStatusByte|LpPrinters|LpStatusByte|DosDrivesTest|HostPc|HostSetup|XServer|X11Locks|Console|ConsoleLocks|KernelLeds)\\.|^Rows/CupsLive\\.=Linux's host back ends: libcups, parallel ports, an X server, the virtual console, POSIX folders (pc.win.* tests Windows' own)"
  "^(Tool|ToolCapslock|ToolCdir|ToolEvents|ToolIsprn|ToolMachine|Examples|Messages|Input|Output|FileOutputs|LiveView|Repl)\\.|^Examples/Golden\\.=the Linux tool through POSIX processes, tmux, FIFOs and /dev/full (tool.windows compares boxkit.exe with it)"
  "^(EmitDos|EmulatorCdir|EmulatorDriver)\\.|^Machines/Emulator\\.|^dos\\.sizes$=BOXKIT.COM, a real-mode build, under dosbox and measured by nm"
  "^CapiRender\\.PngFileFollowsLinksAndWritesSpecialFilesInPlace$|^OutputWriterPosix\\.=POSIX symbolic links, FIFOs and device nodes, descriptors, modes and users"
  "^TerminalEnvironment\\.RepeatsCharactersWhereTheTerminfoEntryGivesRep$=the terminfo database of Linux (ncurses-base)"
  "^(lua|python|install|package)\\.=the Lua and Python modules under Linux interpreters, the installed tree and the Debian package")
# Of those, the ones built here (their programs run) but not run, by name.
set(BOXKIT_WINDOWS_IGNORED TerminalEnvironment.RepeatsCharactersWhereTheTerminfoEntryGivesRep)
list(JOIN BOXKIT_WINDOWS_IGNORED "\" \"" ignored)
file(APPEND ${PROJECT_BINARY_DIR}/CTestCustom.cmake "set(CTEST_CUSTOM_TESTS_IGNORE \"${ignored}\")\n")
set(BOXKIT_LINUX_BUILD ${PROJECT_SOURCE_DIR}/build CACHE PATH "The Linux build whose tests this suite is counted against")
list(JOIN BOXKIT_WINDOWS_EXCLUDED "\n" excluded_text)
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/windows-excluded.txt "${excluded_text}\n")
add_test(NAME suite.windows
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/windows-suite.sh ${BOXKIT_LINUX_BUILD} ${PROJECT_BINARY_DIR}
                 ${CMAKE_CURRENT_BINARY_DIR}/windows-excluded.txt)
set_tests_properties(suite.windows PROPERTIES SKIP_RETURN_CODE 77)

# The zip, unpacked and used: the tool, the C interface by import library and by LoadLibrary.
add_test(NAME package.zip
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/windows-package.sh ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR}
                 ${CMAKE_CROSSCOMPILING_EMULATOR} ${CMAKE_C_COMPILER})
