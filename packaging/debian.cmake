# The files installed beside the program (the manual page gzipped, as Debian keeps them, the
# copyright file and the changelog) and the binary Debian package made of them by CPack:
# `make package`, or `cpack -G DEB` in the build directory.

# Debian Policy wants a working address here; there is no list or mailbox for Quirefold yet, so
# the default is a name under .invalid, which can never reach anyone. Set a real one with
# -DQUIREFOLD_PACKAGE_MAINTAINER="Name <address>".
set(QUIREFOLD_PACKAGE_MAINTAINER "The Quirefold developers <developers@quirefold.invalid>"
    CACHE STRING "Maintainer of the Debian package, as Name <address>")

find_program(GZIP_EXECUTABLE gzip REQUIRED)

# gzip -9n: best compression and no name or time stamp inside, so the same text gives the same
# bytes on every build.
function(quirefold_gzip_copy source output)
  get_filename_component(directory ${output} DIRECTORY)
  get_filename_component(name ${output} NAME_WLE)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${directory}/${name}
    COMMAND ${GZIP_EXECUTABLE} -9nf ${directory}/${name}
    DEPENDS ${source}
    VERBATIM)
endfunction()

set(deb_doc_dir ${PROJECT_BINARY_DIR}/packaging)
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${deb_doc_dir}/changelog.txt @ONLY)
quirefold_gzip_copy(${deb_doc_dir}/changelog.txt ${deb_doc_dir}/changelog.gz)
# The manual page's footer names the program and its version, as --version says them: the source
# names the program only, and the version is the project's.
set(man_source ${PROJECT_SOURCE_DIR}/doc/quirefold.1)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${man_source})
file(READ ${man_source} man_text)
set(man_title "^\\.TH QUIREFOLD 1 ([0-9][0-9-]*) quirefold ")
if(NOT man_text MATCHES "${man_title}")
  message(FATAL_ERROR "doc/quirefold.1 must start .TH QUIREFOLD 1 YYYY-MM-DD quirefold \"User Commands\": "
                      "the build adds the version to the program's name")
endif()
string(REGEX REPLACE "${man_title}" ".TH QUIREFOLD 1 \\1 \"quirefold ${PROJECT_VERSION}\" " man_text "${man_text}")
# Written only when it changes, so that a configure does not make it anew.
file(WRITE ${PROJECT_BINARY_DIR}/doc/quirefold.1.new "${man_text}")
configure_file(${PROJECT_BINARY_DIR}/doc/quirefold.1.new ${PROJECT_BINARY_DIR}/doc/quirefold.1 COPYONLY)
quirefold_gzip_copy(${PROJECT_BINARY_DIR}/doc/quirefold.1 ${deb_doc_dir}/quirefold.1.gz)
add_custom_target(quirefold_doc_files ALL DEPENDS ${deb_doc_dir}/changelog.gz ${deb_doc_dir}/quirefold.1.gz)

install(FILES ${deb_doc_dir}/quirefold.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${deb_doc_dir}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The changelog's newest entry names the version it describes.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/changelog.in deb_changelog_top LIMIT_COUNT 1)
if(NOT deb_changelog_top MATCHES "^quirefold \\(${PROJECT_VERSION}\\) ")
  message(WARNING "packaging/changelog.in has no entry for version ${PROJECT_VERSION} at the "
                  "top; add one before making a package.")
endif()

# A package of a sanitizer or fuzzing build would carry their checks and run-time libraries.
if(QUIREFOLD_SANITIZE OR QUIREFOLD_FUZZ)
  return()
endif()
if(NOT CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
  message(WARNING "This ${CMAKE_BUILD_TYPE} build is not the one to package; "
                  "use Release or RelWithDebInfo.")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quirefold)
set(CPACK_PACKAGE_VENDOR "the Quirefold developers")
set(CPACK_PACKAGE_CONTACT ${QUIREFOLD_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "cut a text file into numbered page files")
set(CPACK_PACKAGE_DESCRIPTION
    "Quirefold reads one plain text file line by line and writes its lines to a
series of page files named from a prefix of up to five characters, a
three-digit page number and the extension .ASC: PREFIX001.ASC,
PREFIX002.ASC, ... up to PREFIX068.ASC. The first page holds 59 lines, each
later page 60, and what is left goes to the last page.

Started without arguments it is a full-screen terminal program that asks for
the source path and the prefix and shows a running line count. Given a
source and a prefix on the command line it does the same work without the
screen, for use in scripts.")
# Debian's own places: /usr/bin, /usr/share/man, /usr/share/doc/quirefold.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${QUIREFOLD_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends is worked out by dpkg-shlibdeps from the libraries the binary links.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
