# The Windows build, cross-compiled with mingw-w64 (cmake/mingw-w64-x86_64.cmake) and tested under
# wine (tools/wine_tests.sh). Included by the top CMakeLists.txt in place of src/ and tests/.
#
# The whole program builds for Windows: quirefold.exe. What builds is named below, file by file;
# every other .cc of src/ and tests/ is named with what keeps it out (for the host files, the
# terminal, the POSIX entry point and their tests: POSIX itself), and configuring fails on a
# file in neither list, so that the lists stay true as files come and go.

# The sources of src/ that build for Windows: the program's logic, the command line, the
# Machine, the headless machine and the Windows file services.
set(QUIREFOLD_WINDOWS_SOURCES
  batch_command.cc
  command_line.cc
  program.cc
  console/console.cc
  console/quit_key.cc
  console/run_end.cc
  console/stop_report.cc
  console/text.cc
  dos_files/code_page_437.cc
  dos_files/dos_append.cc
  dos_files/dos_commit.cc
  dos_files/dos_error_table.cc
  dos_files/dos_handles.cc
  dos_files/dos_lookups.cc
  dos_files/dos_names.cc
  dos_files/dos_paths.cc
  dos_files/dos_scratch.cc
  dos_files/dos_undo.cc
  dos_files/file_services.cc
  dos_files/win32_errors.cc
  dos_files/win32_file.cc
  dos_files/win32_file_host.cc
  dos_files/win32_files.cc
  dos_files/win32_paths.cc
  dos_files/undo_record.cc
  dos_files/win32_reader.cc
  formatter/byte_scan.cc
  formatter/count_display.cc
  formatter/formatter.cc
  formatter/line_store.cc
  formatter/page_files.cc
  formatter/page_names.cc
  formatter/source_reader.cc
  formatter/tail_page.cc
  formatter/typed_source.cc
  run_cycle/error_box.cc
  run_cycle/run_cycle.cc
  run_cycle/run_panel.cc
  screen_kit/attr.cc
  screen_kit/key_wait.cc
  screen_kit/line_edit.cc
  screen_kit/output.cc
  screen_kit/panel.cc
  screen_kit/screen_kit.cc
  screen_kit/platform/cell_look.cc
  screen_kit/platform/cp437.cc
  screen_kit/platform/headless_platform.cc
  screen_kit/platform/key_decoder.cc
  screen_kit/platform/pc_keys.cc
  screen_kit/platform/platform.cc
  screen_kit/platform/run_ending.cc
  screen_kit/platform/win32_console_cells.cc
  screen_kit/platform/win32_console_keys.cc
  screen_kit/platform/win32_host_text.cc
  screen_kit/platform/win32_signals.cc
)
# The machine on the Win32 console, a library of its own beside the core, as the terminal's is on
# Linux.
set(QUIREFOLD_WINDOWS_CONSOLE_SOURCES
  screen_kit/platform/win32_console_platform.cc
  screen_kit/platform/win32_console_setup.cc
)
# The program's entry point on Windows.
set(QUIREFOLD_WINDOWS_PROGRAM_SOURCES
  win32_main.cc
)
# The sources of src/ that do not build for Windows, each with the POSIX or Linux call that stops
# it: the POSIX host's files (the Windows ones are win32_*), the terminal, the POSIX entry point.
set(QUIREFOLD_WINDOWS_LEFT_OUT_SOURCES
  "posix_main.cc: the POSIX entry point (the terminal, the POSIX host's files)"
  "screen_kit/platform/posix_host_text.cc: nl_langinfo (langinfo.h)"
  "dos_files/host_files.cc: the POSIX host's files (posix_file_host)"
  "dos_files/host_linux_calls.cc: the Linux-only calls and their POSIX fallbacks (unistd.h)"
  "dos_files/posix_file.cc: pread/pwrite, writev, flock, ftruncate, fsync"
  "dos_files/posix_file_host.cc: open, stat, opendir, poll, mkostemp, the helper threads"
  "dos_files/side_by_side.cc: getrlimit (sys/resource.h), pthread_sigmask"
  "screen_kit/platform/ncursesw_cell_look.cc: the terminal (curses.h)"
  "screen_kit/platform/ncursesw_input.cc: the terminal (curses.h), poll"
  "screen_kit/platform/ncursesw_platform.cc: the terminal (curses.h), poll"
  "screen_kit/platform/ncursesw_setup.cc: the terminal (curses.h, term.h, termios.h), ioctl, nl_langinfo"
  "screen_kit/platform/ncursesw_signals.cc: POSIX signals (sigaction, setitimer), termios, pipe"
  "screen_kit/platform/posix_signals.cc: POSIX signals (sigaction), pipe"
)

# The test utilities on Windows: the scripted machine over the Windows file services.
set(QUIREFOLD_WINDOWS_TEST_UTIL
  scripted_machine.cc
  test_util.cc
  test_util_win32.cc
)
# The test files of tests/ that build and run on Windows: every unit and whole-program test over
# the scripted machine, on the Windows file services where it needs files.
set(QUIREFOLD_WINDOWS_TESTS
  command_line_test.cc
  console/console_test.cc
  console/quit_key_test.cc
  console/stop_report_test.cc
  console/text_test.cc
  dos_files/crash_states.cc
  dos_files/crash_states_test.cc
  dos_files/dos_error_table_test.cc
  dos_files/dos_names_test.cc
  dos_files/file_services_test.cc
  dos_files/memory_host.cc
  dos_files/win32_files_test.cc
  formatter/byte_scan_test.cc
  formatter/crash_states_test.cc
  formatter/faults_test.cc
  formatter/formatter_test.cc
  formatter/source_reader_test.cc
  formatter/tail_endings_test.cc
  run_cycle/console_source_test.cc
  run_cycle/endless_source_test.cc
  run_cycle/error_box_test.cc
  run_cycle/run_cycle_test.cc
  run_cycle/typed_run_screen_test.cc
  screen_kit/attr_test.cc
  screen_kit/key_wait_test.cc
  screen_kit/line_edit_test.cc
  screen_kit/output_test.cc
  screen_kit/panel_test.cc
  screen_kit/platform/cell_look_test.cc
  screen_kit/platform/key_decoder_test.cc
  screen_kit/platform/win32_console_cells_test.cc
  screen_kit/platform/win32_console_keys_test.cc
  screen_kit/platform/win32_host_text_test.cc
  screen_kit/platform/win32_signals_test.cc
)
# The tests that count and limit the heap, in a binary of their own that replaces operator new
# and delete (heap_limit.cc).
set(QUIREFOLD_WINDOWS_HEAP_TESTS
  heap_limit.cc
  formatter/memory_test.cc
)
# The console machine's runs through a real console, programs of their own: a probe on the
# machine, and the tests that drive it through the console of a pseudo-terminal.
set(QUIREFOLD_WINDOWS_CONSOLE_PROGRAMS
  smoke/probe/win32_console_probe.cc
  smoke/probe/win32_console_snapshot.cc
  smoke/win32_console_test.cc
  smoke/win32_program_test.cc
  smoke/win32_version_test.cc
)
# The test files left out of the Windows run, each with why: tests of what only a POSIX host has.
set(QUIREFOLD_WINDOWS_LEFT_OUT_TESTS
  "test_util_posix.cc: the POSIX host's files and descriptors"
  "closed_streams_test.cc: runs the Linux program with its descriptors closed (sh, sys/wait.h)"
  "dos_files/host_descriptor_test.cc: POSIX descriptors (fcntl)"
  "dos_files/host_files_test.cc: the POSIX host's own files (fcntl, flock, lstat, O_TMPFILE)"
  "formatter/batch_command_test.cc: runs the Linux program (posix_spawn, sys/wait.h), sockets"
  "formatter/batch_signals_test.cc: POSIX signals"
  "formatter/fifo_source_test.cc: FIFOs (mkfifo)"
  "formatter/posix_faults_test.cc: rlimits (sys/resource.h), POSIX signals"
  "run_cycle/file_kinds_test.cc: FIFOs, sockets, devices, POSIX signals"
  "screen_kit/platform/posix_signals_test.cc: POSIX signals"
  "screen_kit/platform/posix_signals_without_realtime_test.cc: POSIX signals"
  "screen_kit/platform/terminfo_keys_test.cc: the terminal (curses.h, term.h), tic"
  "screen_kit/platform/cp437_test.cc: glyph widths from the C library's wcwidth, which Windows lacks"
  "smoke/probe/terminal_probe.cc: the terminal, in tmux"
  "smoke/probe/headless_screen.cc: the Linux build's screen, for comparing the Windows program's with"
)

# Every .cc must be in one list of its folder.
function(quirefold_check_lists folder built left_out)
  set(named ${built})
  foreach(entry ${left_out})
    string(REGEX REPLACE ":.*" "" file "${entry}")
    list(APPEND named ${file})
  endforeach()
  file(GLOB_RECURSE present RELATIVE ${PROJECT_SOURCE_DIR}/${folder} ${PROJECT_SOURCE_DIR}/${folder}/*.cc)
  foreach(file ${present})
    if(NOT file IN_LIST named)
      message(FATAL_ERROR "${folder}/${file} is named in neither Windows list of cmake/windows.cmake: "
                          "add it to the files that build for Windows or to those left out, with why")
    endif()
  endforeach()
  foreach(file ${named})
    if(NOT file IN_LIST present)
      message(FATAL_ERROR "cmake/windows.cmake names ${folder}/${file}, which does not exist")
    endif()
  endforeach()
endfunction()
quirefold_check_lists(src "${QUIREFOLD_WINDOWS_SOURCES};${QUIREFOLD_WINDOWS_CONSOLE_SOURCES};${QUIREFOLD_WINDOWS_PROGRAM_SOURCES}"
                      "${QUIREFOLD_WINDOWS_LEFT_OUT_SOURCES}")
quirefold_check_lists(tests "${QUIREFOLD_WINDOWS_TEST_UTIL};${QUIREFOLD_WINDOWS_TESTS};${QUIREFOLD_WINDOWS_HEAP_TESTS};${QUIREFOLD_WINDOWS_CONSOLE_PROGRAMS}"
                      "${QUIREFOLD_WINDOWS_LEFT_OUT_TESTS}")

# Test programs run under wine, with wine's prefix, HOME and XDG folders in the build folder.
if(CMAKE_CROSSCOMPILING AND CMAKE_HOST_UNIX AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(QUIREFOLD_BASH bash REQUIRED)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      ${QUIREFOLD_BASH} ${PROJECT_SOURCE_DIR}/tools/wine_run.sh ${PROJECT_BINARY_DIR}/wine)
endif()

list(TRANSFORM QUIREFOLD_WINDOWS_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/src/)
add_library(quirefold_core STATIC ${QUIREFOLD_WINDOWS_SOURCES})
target_include_directories(quirefold_core PUBLIC ${PROJECT_SOURCE_DIR}/src)
find_package(Threads REQUIRED)
target_link_libraries(quirefold_core PUBLIC Threads::Threads)
target_compile_definitions(quirefold_core PUBLIC QUIREFOLD_VERSION="${PROJECT_VERSION}")

list(TRANSFORM QUIREFOLD_WINDOWS_CONSOLE_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/src/)
add_library(quirefold_console STATIC ${QUIREFOLD_WINDOWS_CONSOLE_SOURCES})
target_link_libraries(quirefold_console PUBLIC quirefold_core)

# quirefold.exe: wmain takes the arguments wide (-municode); linked statically (the toolchain
# file), so that it needs no DLL beside it.
list(TRANSFORM QUIREFOLD_WINDOWS_PROGRAM_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/src/)
add_executable(quirefold ${QUIREFOLD_WINDOWS_PROGRAM_SOURCES})
target_link_libraries(quirefold PRIVATE quirefold_console)
target_link_options(quirefold PRIVATE -municode)
set_target_properties(quirefold PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})

# Its version resource (packaging/windows_version.rc.in): the project's version, as --version
# says it, and the copyright line of packaging/copyright. windres makes an object of it, linked
# in as any other; it is not built as a source of the RC language, which would hand windres the
# compiler's warning options.
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/copyright copyright_line REGEX "^Copyright: " LIMIT_COUNT 1)
if(NOT copyright_line)
  message(FATAL_ERROR "packaging/copyright has no Copyright: line for the version resource")
endif()
string(REGEX REPLACE "^Copyright: " "" QUIREFOLD_RC_COPYRIGHT "${copyright_line}")
set(QUIREFOLD_RC_VERSION "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
set(version_rc ${PROJECT_BINARY_DIR}/packaging/windows_version.rc)
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows_version.rc.in ${version_rc} @ONLY)
add_custom_command(
  OUTPUT ${version_rc}.obj
  COMMAND ${CMAKE_RC_COMPILER} -O coff -i ${version_rc} -o ${version_rc}.obj
  DEPENDS ${version_rc}
  VERBATIM)
target_sources(quirefold PRIVATE ${version_rc}.obj)

# GoogleTest built from Debian's sources (package googletest) for Windows, inside the build
# folder: the system's libgtest is built for Linux. It is compiled with its own warning flags, not
# the project's stricter ones.
set(QUIREFOLD_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources, built for Windows")
if(NOT EXISTS ${QUIREFOLD_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "no GoogleTest sources in ${QUIREFOLD_GOOGLETEST_SOURCE}: "
                      "bash tools/ensure_deps.sh windows installs them")
endif()
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
get_directory_property(quirefold_options COMPILE_OPTIONS)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "")
add_subdirectory(${QUIREFOLD_GOOGLETEST_SOURCE} googletest EXCLUDE_FROM_ALL)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "${quirefold_options}")
# Its headers are included as system headers, as the installed ones are on Linux.
foreach(target gtest gtest_main)
  get_target_property(includes ${target} INTERFACE_INCLUDE_DIRECTORIES)
  set_target_properties(${target} PROPERTIES INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${includes}")
endforeach()

enable_testing()
list(TRANSFORM QUIREFOLD_WINDOWS_TEST_UTIL PREPEND ${PROJECT_SOURCE_DIR}/tests/)
add_library(quirefold_test_util STATIC ${QUIREFOLD_WINDOWS_TEST_UTIL})
target_include_directories(quirefold_test_util PUBLIC ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(quirefold_test_util PUBLIC quirefold_core GTest::gtest)
# The fixtures as wine reaches them: its drive Z: is the root of the build machine.
target_compile_definitions(quirefold_test_util PUBLIC
                           QUIREFOLD_FIXTURES_DIR="Z:${PROJECT_SOURCE_DIR}/tests/fixtures")
list(TRANSFORM QUIREFOLD_WINDOWS_TESTS PREPEND ${PROJECT_SOURCE_DIR}/tests/)
add_executable(quirefold_tests ${QUIREFOLD_WINDOWS_TESTS})
target_link_libraries(quirefold_tests PRIVATE quirefold_test_util GTest::gtest_main)

# The tests are listed when ctest runs, not when they are built, so that building needs no wine.
include(GoogleTest)
# A test that cannot run where it is (GTEST_SKIP) shows as skipped, never as passed.
gtest_discover_tests(quirefold_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                     PROPERTIES TIMEOUT 120 SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")

list(TRANSFORM QUIREFOLD_WINDOWS_HEAP_TESTS PREPEND ${PROJECT_SOURCE_DIR}/tests/)
add_executable(quirefold_heap_tests ${QUIREFOLD_WINDOWS_HEAP_TESTS})
target_link_libraries(quirefold_heap_tests PRIVATE quirefold_test_util GTest::gtest_main)
gtest_discover_tests(quirefold_heap_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                     PROPERTIES TIMEOUT 120 SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")

# What the Windows run leaves out, for tools/wine_tests.sh to tell.
list(LENGTH QUIREFOLD_WINDOWS_LEFT_OUT_TESTS left_out_count)
list(JOIN QUIREFOLD_WINDOWS_LEFT_OUT_TESTS "\n  " left_out_text)
file(WRITE ${PROJECT_BINARY_DIR}/windows_left_out.txt
     "${left_out_count} test files are left out of the Windows run, as they test what only a POSIX host has:\n  ${left_out_text}\n")

# The console machine's own runs: a probe program on it, and the tests that drive the probe
# through the console of a pseudo-terminal (tools/wine_console_run.sh).
add_executable(win32_console_probe ${PROJECT_SOURCE_DIR}/tests/smoke/probe/win32_console_probe.cc)
target_include_directories(win32_console_probe PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(win32_console_probe PRIVATE quirefold_console)
set_target_properties(win32_console_probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
add_executable(win32_console_tests ${PROJECT_SOURCE_DIR}/tests/smoke/win32_console_test.cc)
target_include_directories(win32_console_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(win32_console_tests PRIVATE quirefold_core GTest::gtest)
set_target_properties(win32_console_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
add_dependencies(win32_console_tests win32_console_probe)
# Each test runs with a console of its own; a test that cannot have one (no script) ends with
# status 77, a skip.
if(CMAKE_CROSSCOMPILING AND CMAKE_HOST_UNIX)
  find_program(QUIREFOLD_BASH bash REQUIRED)
  set_target_properties(win32_console_tests PROPERTIES CROSSCOMPILING_EMULATOR
    "${QUIREFOLD_BASH};${PROJECT_SOURCE_DIR}/tools/wine_console_run.sh;${PROJECT_BINARY_DIR}/wine")
endif()
gtest_discover_tests(win32_console_tests TEST_PREFIX console. DISCOVERY_MODE PRE_TEST
                     DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE 77)

# What a program in the console shows once a text appears, for tools/windows_tmux_run.sh.
add_executable(win32_console_snapshot ${PROJECT_SOURCE_DIR}/tests/smoke/probe/win32_console_snapshot.cc)
target_include_directories(win32_console_snapshot PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(win32_console_snapshot PRIVATE quirefold_core GTest::gtest)
target_link_options(win32_console_snapshot PRIVATE -municode)
set_target_properties(win32_console_snapshot PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})

# quirefold.exe itself, run by a test program in its console as the console tests run the probe,
# and its version resource read back (version.dll).
add_executable(win32_program_tests ${PROJECT_SOURCE_DIR}/tests/smoke/win32_program_test.cc
                                   ${PROJECT_SOURCE_DIR}/tests/smoke/win32_version_test.cc)
target_link_libraries(win32_program_tests PRIVATE quirefold_test_util version)
set_target_properties(win32_program_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
add_dependencies(win32_program_tests quirefold)
if(CMAKE_CROSSCOMPILING AND CMAKE_HOST_UNIX)
  set_target_properties(win32_program_tests PROPERTIES CROSSCOMPILING_EMULATOR
    "${QUIREFOLD_BASH};${PROJECT_SOURCE_DIR}/tools/wine_console_run.sh;${PROJECT_BINARY_DIR}/wine")
endif()
gtest_discover_tests(win32_program_tests TEST_PREFIX program. DISCOVERY_MODE PRE_TEST
                     DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE 77)

# quirefold.exe in tmux under wine, the console as its source typed at with send-keys (the same
# script as the Linux build's, with CON for /dev/tty). Without tmux it is skipped (77).
add_test(NAME windows_console_source
         COMMAND ${QUIREFOLD_BASH} ${PROJECT_SOURCE_DIR}/tests/smoke/console_source_test.sh --wine
                 ${PROJECT_BINARY_DIR}/wine $<TARGET_FILE:quirefold>)
set_tests_properties(windows_console_source PROPERTIES TIMEOUT 300 RUN_SERIAL TRUE
                     SKIP_RETURN_CODE 77)

# quirefold.exe started by a POSIX shell under wine, a file redirected to its standard input.
add_test(NAME windows_shell_redirection
         COMMAND ${QUIREFOLD_BASH} ${PROJECT_SOURCE_DIR}/tests/smoke/win32_shell_run.sh
                 $<TARGET_FILE:quirefold> ${PROJECT_BINARY_DIR}/wine)

# quirefold.exe imports no DLL but Windows' own: the C++ runtime and winpthreads are linked in.
add_test(NAME windows_imports
         COMMAND ${QUIREFOLD_BASH} ${PROJECT_SOURCE_DIR}/tools/check_windows_package.sh --imports
                 $<TARGET_FILE:quirefold>)

# `make package WINDOWS=1` (cpack -G ZIP): quirefold-VERSION-win64.zip, one folder holding
# quirefold.exe (stripped), the README and copyright.txt: Quirefold's own notice and the notices
# of the runtime libraries linked into the program, copied from the mingw-w64 tool chain's
# Debian copyright files (tools/windows_copyright.py). tools/check_windows_package.sh checks it.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(windows_copyright ${PROJECT_BINARY_DIR}/packaging/copyright.txt)
add_custom_command(
  OUTPUT ${windows_copyright}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/packaging
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/windows_copyright.py
          ${PROJECT_SOURCE_DIR}/packaging/copyright ${windows_copyright}
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/copyright ${PROJECT_SOURCE_DIR}/tools/windows_copyright.py
  VERBATIM)
add_custom_target(quirefold_windows_copyright ALL DEPENDS ${windows_copyright})
install(TARGETS quirefold RUNTIME DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${windows_copyright} DESTINATION .)
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME quirefold)
set(CPACK_PACKAGE_VENDOR "the Quirefold developers")
set(CPACK_PACKAGE_FILE_NAME quirefold-${PROJECT_VERSION}-win64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
