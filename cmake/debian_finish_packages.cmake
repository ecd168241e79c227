# Run by cpack after it has built the Debian packages
# (CPACK_POST_BUILD_SCRIPTS), for what cpack cannot write:
# - the library's packages are marked "Multi-Arch: same" (those of every
#   architecture install side by side: their files are in
#   /usr/lib/<multiarch> or the same on every architecture);
# - cpack gives a package with a shared library under /usr/lib a postinst
#   and a postrm that call ldconfig; Debian runs ldconfig through the
#   package's trigger instead (cmake/triggers), and lintian warns of the
#   scripts (maintscript-calls-ldconfig). A script that does anything more
#   than call ldconfig is kept.
# Each such package is built again from its own contents: the files, their
# modes and times, and the other control files stay as they were, and the
# archive is dated by SOURCE_DATE_EPOCH, as cpack's own (which dpkg-deb
# reads too).
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(name ${package} NAME)
  string(REGEX REPLACE "_.*" "" name ${name})
  if(NOT name IN_LIST CPACK_ZELK_MULTI_ARCH_PACKAGES)
    continue()
  endif()
  set(tree ${package}.tree)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND dpkg-deb -R ${package} ${tree} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "dpkg-deb -R ${package} failed")
  endif()
  file(READ ${tree}/DEBIAN/control control)
  string(REGEX REPLACE "(^|\n)(Architecture: [^\n]*\n)" "\\1\\2Multi-Arch: same\n" control "${control}")
  file(WRITE ${tree}/DEBIAN/control "${control}")
  if(name STREQUAL CPACK_ZELK_LIBRARY_PACKAGE)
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
  endif()
  execute_process(COMMAND dpkg-deb --root-owner-group -Zgzip -b ${tree} ${package}
    RESULT_VARIABLE failed OUTPUT_QUIET)
  if(failed)
    message(FATAL_ERROR "dpkg-deb -b ${tree} failed")
  endif()
  file(REMOVE_RECURSE ${tree})
endforeach()
