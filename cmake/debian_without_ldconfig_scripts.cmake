# Run by cpack after it has built the Debian packages
# (CPACK_POST_BUILD_SCRIPTS). cpack gives a package with a shared library
# under /usr/lib a postinst and a postrm that call ldconfig; Debian runs
# ldconfig through the package's trigger instead (cmake/triggers), and
# lintian warns of the scripts (maintscript-calls-ldconfig). So the library's
# package is built again without them, from its own contents: the files,
# their modes and times, and the other control files stay as they were. A
# script that does anything more than call ldconfig is kept.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(name ${package} NAME)
  if(NOT name MATCHES "^${CPACK_ZELK_LIBRARY_PACKAGE}_.*\\.deb$")
    continue()
  endif()
  set(tree ${package}.tree)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND dpkg-deb -R ${package} ${tree} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "dpkg-deb -R ${package} failed")
  endif()
  foreach(script postinst postrm)
    set(path ${tree}/DEBIAN/${script})
    if(EXISTS ${path})
      file(STRINGS ${path} lines)
      list(FILTER lines EXCLUDE REGEX "^(#!/bin/sh|set -e|if \\[ \"\\$1\" = \"(configure|remove)\" \\]; then|[\t ]*ldconfig|fi|)$")
      if(lines STREQUAL "")
        file(REMOVE ${path})
      endif()
    endif()
  endforeach()
  execute_process(COMMAND dpkg-deb --root-owner-group -Zgzip -b ${tree} ${package}
    RESULT_VARIABLE failed OUTPUT_QUIET)
  if(failed)
    message(FATAL_ERROR "dpkg-deb -b ${tree} failed")
  endif()
  file(REMOVE_RECURSE ${tree})
endforeach()
