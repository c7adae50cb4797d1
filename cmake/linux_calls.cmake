# The calls of the POSIX host's files that Linux has and other POSIX hosts lack: each is found by
# a check of its own, and dos_files/host_linux_calls.cc, the one file that names them, is built
# over each one found and over its fallback otherwise. QUIREFOLD_PORTABLE takes every fallback, so
# that the file services macOS and the BSDs would build are the ones tested here.
include(CheckCXXSymbolExists)

option(QUIREFOLD_PORTABLE "Build the POSIX host's files without the Linux-only calls" OFF)

set(QUIREFOLD_LINUX_CALLS O_TMPFILE COPY_FILE_RANGE SYNC_FILE_RANGE SYNCFS RENAMEAT2 STATX)

# Sets the compile definitions QUIREFOLD_HAVE_<CALL>=0 or 1 on `source` (a path relative to the
# current source directory).
function(quirefold_check_linux_calls source)
  if(QUIREFOLD_PORTABLE)
    foreach(call IN LISTS QUIREFOLD_LINUX_CALLS)
      set(QUIREFOLD_HAVE_${call} OFF)
    endforeach()
  else()
    # Linux declares them only for _GNU_SOURCE, which g++ and clang++ define for C++ on glibc.
    check_cxx_symbol_exists(O_TMPFILE fcntl.h QUIREFOLD_HAVE_O_TMPFILE)
    check_cxx_symbol_exists(copy_file_range unistd.h QUIREFOLD_HAVE_COPY_FILE_RANGE)
    check_cxx_symbol_exists(sync_file_range fcntl.h QUIREFOLD_HAVE_SYNC_FILE_RANGE)
    check_cxx_symbol_exists(syncfs unistd.h QUIREFOLD_HAVE_SYNCFS)
    check_cxx_symbol_exists(renameat2 stdio.h QUIREFOLD_HAVE_RENAMEAT2)
    check_cxx_symbol_exists(statx sys/stat.h QUIREFOLD_HAVE_STATX)
  endif()
  set(definitions)
  set(summary)
  foreach(call IN LISTS QUIREFOLD_LINUX_CALLS)
    if(QUIREFOLD_HAVE_${call})
      list(APPEND definitions QUIREFOLD_HAVE_${call}=1)
      list(APPEND summary "${call} yes")
    else()
      list(APPEND definitions QUIREFOLD_HAVE_${call}=0)
      list(APPEND summary "${call} no")
    endif()
  endforeach()
  list(JOIN summary ", " summary)
  if(QUIREFOLD_PORTABLE)
    message(STATUS "Linux-only calls: none (QUIREFOLD_PORTABLE: every fallback)")
  else()
    message(STATUS "Linux-only calls: ${summary}")
  endif()
  set_source_files_properties(${source} PROPERTIES COMPILE_DEFINITIONS "${definitions}")
endfunction()
