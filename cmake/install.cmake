# Installation, the CMake package and pkg-config file for embedding the
# library, and the Debian package built by `cpack -G DEB`.
#
# Installed under the prefix:
#   bin/zelk                            the program
#   bin/zelk-split                      cuts an input into parts for zelk
#   share/man/man1/{zelk,zelk-split}.1.gz  their manual pages
#   share/doc/zelk/{README.md,LICENSE}
#   share/doc/zelk/{copyright,changelog.gz}   the same, as Debian has them
#   include/zelk/{zelk.h,version.h}     the embedding interface
#   lib/libzelk.a                       the static library
#   lib/libzelk.so.MAJOR (and .so)      the shared library
#   lib/cmake/zelk/                     zelkConfig.cmake, its version file and
#                                       the exported targets zelk::zelk and
#                                       zelk::zelk_shared
#   lib/pkgconfig/zelk.pc
#
# When zelk is a subdirectory of another project, its files are installed
# with that project's, and the packaging is left to that project.
include(CMakePackageConfigHelpers)

set(ZELK_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/zelk)

install(TARGETS zelk zelk-split RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The libraries are exported as zelk::zelk and zelk::zelk_shared, the names
# they have in this build too.
install(TARGETS zelk_lib zelk_shared
  EXPORT zelkTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
# Only the embedding interface; the headers under src/ are internal.
install(FILES ${PROJECT_SOURCE_DIR}/include/zelk/zelk.h ${PROJECT_BINARY_DIR}/generated/zelk/version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zelk)

# The manual page and the changelog compressed as Debian wants them (gzip
# -9n: no name or time inside, so the same bytes every time), and the
# licence as a machine-readable copyright file.
if(NOT DEFINED CPACK_DEBIAN_PACKAGE_MAINTAINER)
  # A packager sets their own name with -DCPACK_DEBIAN_PACKAGE_MAINTAINER=...
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "the zelk authors <zelk@localhost>")
endif()
find_program(ZELK_GZIP gzip REQUIRED)
set(zelk_doc_dir ${PROJECT_BINARY_DIR}/doc)
foreach(page zelk.1 zelk-split.1)
  add_custom_command(OUTPUT ${zelk_doc_dir}/${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${zelk_doc_dir}
    COMMAND ${ZELK_GZIP} -9nc ${PROJECT_SOURCE_DIR}/doc/${page} > ${zelk_doc_dir}/${page}.gz
    DEPENDS ${PROJECT_SOURCE_DIR}/doc/${page} VERBATIM)
endforeach()
# The changelog's date is that of the version's configuration, or
# SOURCE_DATE_EPOCH, which string(TIMESTAMP) honours.
string(TIMESTAMP ZELK_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${PROJECT_SOURCE_DIR}/cmake/changelog.in ${zelk_doc_dir}/changelog @ONLY)
add_custom_command(OUTPUT ${zelk_doc_dir}/changelog.gz
  COMMAND ${ZELK_GZIP} -9nc ${zelk_doc_dir}/changelog > ${zelk_doc_dir}/changelog.gz
  DEPENDS ${zelk_doc_dir}/changelog VERBATIM)
add_custom_target(zelk_compressed_docs ALL
  DEPENDS ${zelk_doc_dir}/zelk.1.gz ${zelk_doc_dir}/zelk-split.1.gz ${zelk_doc_dir}/changelog.gz)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE zelk_license)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" zelk_copyright_line "${zelk_license}")
set(ZELK_COPYRIGHT_HOLDER "${CMAKE_MATCH_1}")
# The licence text after its title line, each line indented and each empty
# line a lone dot, as the copyright format has it.
string(REGEX REPLACE "^[^\n]*\n\n" "" zelk_license_body "${zelk_license}")
string(REGEX REPLACE "\n+$" "" zelk_license_body "${zelk_license_body}")
string(REPLACE "\n\n" "\n.\n" zelk_license_body "${zelk_license_body}")
string(REPLACE "\n" "\n " ZELK_LICENSE_TEXT " ${zelk_license_body}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/copyright.in ${zelk_doc_dir}/copyright @ONLY)

install(FILES ${zelk_doc_dir}/zelk.1.gz ${zelk_doc_dir}/zelk-split.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
    ${zelk_doc_dir}/copyright ${zelk_doc_dir}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

install(EXPORT zelkTargets
  NAMESPACE zelk::
  FILE zelkTargets.cmake
  DESTINATION ${ZELK_INSTALL_CMAKEDIR})
configure_package_config_file(
  ${PROJECT_SOURCE_DIR}/cmake/zelkConfig.cmake.in
  ${PROJECT_BINARY_DIR}/zelkConfig.cmake
  INSTALL_DESTINATION ${ZELK_INSTALL_CMAKEDIR})
# The interface only grows within a major version.
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/zelkConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
    ${PROJECT_BINARY_DIR}/zelkConfig.cmake
    ${PROJECT_BINARY_DIR}/zelkConfigVersion.cmake
  DESTINATION ${ZELK_INSTALL_CMAKEDIR})

# The .pc file finds the prefix from its own place, so the installed tree
# can be moved, or unpacked from the Debian package anywhere, and still be
# found through PKG_CONFIG_PATH.
file(RELATIVE_PATH ZELK_PC_PREFIX_FROM_PCFILEDIR
  /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" ZELK_PC_PREFIX_FROM_PCFILEDIR "${ZELK_PC_PREFIX_FROM_PCFILEDIR}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/zelk.pc.in ${PROJECT_BINARY_DIR}/zelk.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/zelk.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# cpack -G DEB: one package with the programs, their manual pages and
# documentation, and the libraries for embedding.
set(CPACK_PACKAGE_NAME zelk)
set(CPACK_PACKAGE_VENDOR "the zelk authors")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
  "zelk is a command-line filter that reads statements of a small line-oriented
language of infix expressions on standard input and writes each one's
operands and operations in postfix order on standard output. zelk-split
cuts a large input at statement boundaries into parts that zelk translates
on many machines. The package also holds the library and header for
embedding the translator, with a CMake package and a pkg-config file.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The maintainer is set above, for the changelog.
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The run-time dependencies (libc6, libstdc++6, libgcc-s1) are read from the
# program and the library by dpkg-shlibdeps. For the shared library the
# package has a shlibs file (a program linked against libzelk.so.2 depends
# on zelk of at least this version) and runs ldconfig through its trigger
# (cpack's scripts that call ldconfig as well are harmless: lintian only
# warns of them); the files are stripped, as Debian's are.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/cmake/triggers)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
if(CMAKE_SOURCE_DIR STREQUAL PROJECT_SOURCE_DIR)
  include(CPack)
endif()
