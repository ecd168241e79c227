# Installation, the CMake package and pkg-config file for embedding the
# library, and the Debian package built by `cpack -G DEB`.
#
# Installed under the prefix:
#   bin/zelk                            the program
#   share/man/man1/zelk.1               its manual page
#   share/doc/zelk/{README.md,LICENSE}
#   include/zelk/{zelk.h,version.h}     the embedding interface
#   lib/libzelk.a                       the library
#   lib/cmake/zelk/                     zelkConfig.cmake, its version file and
#                                       the exported target zelk::zelk
#   lib/pkgconfig/zelk.pc
#
# When zelk is a subdirectory of another project, its files are installed
# with that project's, and the packaging is left to that project.
include(CMakePackageConfigHelpers)

set(ZELK_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/zelk)

install(TARGETS zelk RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The library is exported as zelk::zelk, the name it has in this build too.
install(TARGETS zelk_lib
  EXPORT zelkTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
# Only the embedding interface; the headers under src/ are internal.
install(FILES ${PROJECT_SOURCE_DIR}/include/zelk/zelk.h ${PROJECT_BINARY_DIR}/generated/zelk/version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zelk)
install(FILES ${PROJECT_SOURCE_DIR}/doc/zelk.1
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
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

# cpack -G DEB: one package with the program, its manual page and
# documentation, and the library for embedding.
set(CPACK_PACKAGE_NAME zelk)
set(CPACK_PACKAGE_VENDOR "the zelk authors")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
  "zelk is a command-line filter that reads statements of a small line-oriented
language of infix expressions on standard input and writes each one's
operands and operations in postfix order on standard output. The package
also holds the library and header for embedding the translator, with a CMake
package and a pkg-config file.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# A packager sets their own name with -DCPACK_DEBIAN_PACKAGE_MAINTAINER=...
if(NOT DEFINED CPACK_DEBIAN_PACKAGE_MAINTAINER)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "the zelk authors <zelk@localhost>")
endif()
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The run-time dependencies (libc6, libstdc++6, libgcc-s1) are read from the
# program by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(CMAKE_SOURCE_DIR STREQUAL PROJECT_SOURCE_DIR)
  include(CPack)
endif()
