# The build's files are written out in lists, one a line. So that a file left out of them is not
# silently left unbuilt (or its tests never run), the configuration fails on one.

# Fails when a file under `dir` whose path matches `pattern` is in none of the lists that follow
# (paths relative to `dir`).
function(quirefold_expect_listed dir pattern)
  file(GLOB_RECURSE present RELATIVE ${dir} CONFIGURE_DEPENDS ${dir}/${pattern})
  set(missing)
  foreach(file IN LISTS present)
    if(NOT file IN_LIST ARGN)
      list(APPEND missing ${file})
    endif()
  endforeach()
  if(missing)
    list(JOIN missing ", " missing)
    message(FATAL_ERROR "not in any list of ${dir}/CMakeLists.txt: ${missing}")
  endif()
endfunction()
