# The Windows build, cross-compiled with mingw-w64 (cmake/mingw-w64-x86_64.cmake) and tested under
# wine (tools/wine_tests.sh). Included by the top CMakeLists.txt in place of src/ and tests/.
#
# The Windows build is in progress: not all of the program builds for Windows yet. What does is
# named below, file by file; every other .cc of src/ and tests/ is named with what keeps it out,
# and configuring fails on a file in neither list, so that the lists stay true as files come and
# go. As the host layer gets its Windows side, files move from the second lists to the first.

# The sources of src/ that build for Windows today: the program's logic, the Machine and the
# headless machine's own file, which still need the host file services to make a program.
set(QUIREFOLD_WINDOWS_SOURCES
  console/console.cc
  console/quit_key.cc
  console/stop_report.cc
  console/text.cc
  dos_files/dos_names.cc
  dos_files/file_services.cc
  formatter/batch_command.cc
  formatter/formatter.cc
  formatter/line_store.cc
  formatter/page_files.cc
  formatter/page_names.cc
  formatter/source_reader.cc
  formatter/tail_page.cc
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
  screen_kit/platform/win32_signals.cc
)
# The machine on the Win32 console, a library of its own beside the core, as the terminal's is on
# Linux.
set(QUIREFOLD_WINDOWS_CONSOLE_SOURCES
  screen_kit/platform/win32_console_platform.cc
  screen_kit/platform/win32_console_setup.cc
)
# The sources of src/ that do not build for Windows yet, each with the POSIX or Linux call that
# stops it.
set(QUIREFOLD_WINDOWS_LEFT_OUT_SOURCES
  "command_line.cc: __fpending (stdio_ext.h)"
  "main.cc: nl_langinfo (langinfo.h)"
  "dos_files/host_append.cc: flock, pread/pwrite, ftruncate"
  "dos_files/host_commit.cc: fsync, syncfs"
  "dos_files/host_errors.cc: EDQUOT"
  "dos_files/host_handles.cc: poll, fcntl, writev"
  "dos_files/host_linux_calls.cc: the Linux-only calls and their POSIX fallbacks (unistd.h)"
  "dos_files/host_lookups.cc: stat, lstat, the helper threads (pthread)"
  "dos_files/host_paths.cc: lstat, dirfd"
  "dos_files/host_scratch.cc: pread, mkostemp"
  "dos_files/side_by_side.cc: getrlimit (sys/resource.h), pthread_sigmask"
  "screen_kit/platform/ncursesw_cell_look.cc: the terminal (curses.h)"
  "screen_kit/platform/ncursesw_input.cc: the terminal (curses.h), poll"
  "screen_kit/platform/ncursesw_platform.cc: the terminal (curses.h), poll"
  "screen_kit/platform/ncursesw_setup.cc: the terminal (curses.h, term.h, termios.h), ioctl, nl_langinfo"
  "screen_kit/platform/ncursesw_signals.cc: POSIX signals (sigaction, setitimer), termios, pipe"
  "screen_kit/platform/posix_signals.cc: POSIX signals (sigaction), pipe"
)

# The test files of tests/ that build and run on Windows today: those that need no host.
set(QUIREFOLD_WINDOWS_TESTS
  console/text_test.cc
  dos_files/dos_names_test.cc
  screen_kit/platform/cell_look_test.cc
  screen_kit/platform/key_decoder_test.cc
  screen_kit/platform/win32_console_cells_test.cc
  screen_kit/platform/win32_console_keys_test.cc
)
# The console machine's runs through a real console, programs of their own: a probe on the
# machine, and the tests that drive it through the console of a pseudo-terminal.
set(QUIREFOLD_WINDOWS_CONSOLE_PROGRAMS
  smoke/probe/win32_console_probe.cc
  smoke/win32_console_test.cc
)
# The test files left out of the Windows run, each with why. "The headless machine": the test
# runs the program on it, and it holds the host file services, which do not build for Windows
# yet.
set(QUIREFOLD_WINDOWS_LEFT_OUT_TESTS
  "test_util.cc: the headless machine and the host's files (mkdtemp)"
  "test_util_posix.cc: the POSIX host's files and descriptors"
  "heap_limit.cc: malloc_usable_size"
  "console/console_test.cc: the headless machine"
  "console/quit_key_test.cc: the headless machine"
  "console/stop_report_test.cc: the headless machine"
  "dos_files/host_descriptor_test.cc: POSIX descriptors (fcntl)"
  "dos_files/file_services_test.cc: the host file services, which have no Windows side yet"
  "dos_files/host_files_test.cc: the host file services (fcntl, flock)"
  "formatter/batch_command_test.cc: runs the Linux program (sys/wait.h)"
  "formatter/batch_signals_test.cc: POSIX signals"
  "formatter/faults_test.cc: the headless machine, rlimits (sys/resource.h)"
  "formatter/fifo_source_test.cc: FIFOs (mkfifo)"
  "formatter/formatter_test.cc: the headless machine"
  "formatter/posix_faults_test.cc: rlimits (sys/resource.h), POSIX signals"
  "formatter/memory_test.cc: the headless machine, the heap limiter (malloc_usable_size)"
  "formatter/source_reader_test.cc: the headless machine, FIFOs (mkfifo)"
  "run_cycle/endless_source_test.cc: the headless machine, flock"
  "run_cycle/error_box_test.cc: the headless machine"
  "run_cycle/file_kinds_test.cc: FIFOs, sockets, devices, POSIX signals"
  "run_cycle/run_cycle_test.cc: the headless machine"
  "screen_kit/attr_test.cc: the headless machine"
  "screen_kit/key_wait_test.cc: the headless machine"
  "screen_kit/line_edit_test.cc: the headless machine"
  "screen_kit/output_test.cc: the headless machine"
  "screen_kit/panel_test.cc: the headless machine"
  "screen_kit/platform/posix_signals_test.cc: POSIX signals"
  "screen_kit/platform/cp437_test.cc: glyph widths from the C library's wcwidth, which Windows lacks"
  "smoke/probe/terminal_probe.cc: the terminal, in tmux"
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
quirefold_check_lists(src "${QUIREFOLD_WINDOWS_SOURCES};${QUIREFOLD_WINDOWS_CONSOLE_SOURCES}"
                      "${QUIREFOLD_WINDOWS_LEFT_OUT_SOURCES}")
quirefold_check_lists(tests "${QUIREFOLD_WINDOWS_TESTS};${QUIREFOLD_WINDOWS_CONSOLE_PROGRAMS}"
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
list(TRANSFORM QUIREFOLD_WINDOWS_TESTS PREPEND ${PROJECT_SOURCE_DIR}/tests/)
add_executable(quirefold_tests ${QUIREFOLD_WINDOWS_TESTS})
target_include_directories(quirefold_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(quirefold_tests PRIVATE quirefold_core GTest::gtest GTest::gtest_main)

# The tests are listed when ctest runs, not when they are built, so that building needs no wine.
include(GoogleTest)
gtest_discover_tests(quirefold_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)

# What the Windows run leaves out, for tools/wine_tests.sh to tell.
list(LENGTH QUIREFOLD_WINDOWS_LEFT_OUT_TESTS left_out_count)
list(JOIN QUIREFOLD_WINDOWS_LEFT_OUT_TESTS "\n  " left_out_text)
file(WRITE ${PROJECT_BINARY_DIR}/windows_left_out.txt
     "${left_out_count} test files are left out of the Windows run (the Windows build is in progress):\n  ${left_out_text}\n")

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
