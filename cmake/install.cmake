# Installation, the CMake package and pkg-config file for embedding the
# library, and the Debian packages built by `cpack -G DEB`. Included when
# ZELK_INSTALL is on (at the top level by default).
#
# Installed under the prefix, by component (each a Debian package):
#   zelk_programs (package zelk):
#     bin/zelk, bin/zelk-split             the programs
#     share/man/man1/{zelk,zelk-split}.1.gz  their manual pages
#     share/doc/zelk/{README.md,LICENSE}
#     share/doc/zelk/{copyright,changelog.gz}   the same, as Debian has them
#   zelk_library (package libzelkMAJOR):
#     lib/libzelk.so.MAJOR                 the shared library (and its
#                                          file with the whole version)
#   zelk_development (package libzelk-dev):
#     include/zelk/{zelk.h,version.h}      the embedding interface
#     lib/libzelk.a                        the static library
#     lib/libzelk.so                       the link to libzelk.so.MAJOR
#     lib/cmake/zelk/                      zelkConfig.cmake, its version file
#                                          and the exported targets
#                                          zelk::zelk and zelk::zelk_shared
#     lib/pkgconfig/zelk.pc
# (lib is lib/<multiarch> in a build for the prefix /usr on Debian, as
# GNUInstallDirs has it.) The Debian packages of the library also hold their
# own copyright and changelog, which a plain install leaves out.
#
# Without the programs (a subproject that asks for the install alone),
# README.md, LICENSE and the copyright go with the development files.
include(CMakePackageConfigHelpers)

set(ZELK_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/zelk)

set(zelk_programs_installed OFF)
if(ZELK_BUILD_PROGRAMS AND TARGET zelk_installed)
  set(zelk_programs_installed ON)
  install(TARGETS zelk_installed zelk-split RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT zelk_programs)
  set(zelk_doc_component zelk_programs)
else()
  set(zelk_doc_component zelk_development)
endif()
# The libraries are exported as zelk::zelk and zelk::zelk_shared, the names
# they have in this build too.
install(TARGETS zelk_lib zelk_shared
  EXPORT zelkTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT zelk_library NAMELINK_COMPONENT zelk_development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT zelk_development)
# Only the embedding interface; the headers under src/ are internal.
install(FILES ${PROJECT_SOURCE_DIR}/include/zelk/zelk.h ${PROJECT_BINARY_DIR}/generated/zelk/version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zelk COMPONENT zelk_development)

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
    COMMAND ${ZELK_GZIP} -9nc ${zelk_doc_dir}/${page} > ${zelk_doc_dir}/${page}.gz
    DEPENDS ${zelk_doc_dir}/${page} VERBATIM)
endforeach()
# The changelog is made from NEWS.md at every build, dated by
# SOURCE_DATE_EPOCH or the last commit (debian_changelog.cmake), and
# rewritten only when that changes its bytes. The same date goes to cpack,
# which dates the packages' files by it (cpack_project_config.cmake.in):
# two builds of the same sources make the same packages.
add_custom_target(zelk_changelog
  COMMAND ${CMAKE_COMMAND} -DNEWS=${PROJECT_SOURCE_DIR}/NEWS.md -DVERSION=${PROJECT_VERSION}
    -DPACKAGE=zelk "-DMAINTAINER=${CPACK_DEBIAN_PACKAGE_MAINTAINER}" -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
    -DOUTPUT=${zelk_doc_dir}/changelog -DEPOCH_OUTPUT=${zelk_doc_dir}/source_date_epoch
    -P ${PROJECT_SOURCE_DIR}/cmake/debian_changelog.cmake
  BYPRODUCTS ${zelk_doc_dir}/changelog ${zelk_doc_dir}/source_date_epoch
  VERBATIM)
add_custom_command(OUTPUT ${zelk_doc_dir}/changelog.gz
  COMMAND ${ZELK_GZIP} -9nc ${zelk_doc_dir}/changelog > ${zelk_doc_dir}/changelog.gz
  DEPENDS ${zelk_doc_dir}/changelog zelk_changelog VERBATIM)
set(ZELK_SOURCE_DATE_EPOCH_FILE ${zelk_doc_dir}/source_date_epoch)
configure_file(${PROJECT_SOURCE_DIR}/cmake/cpack_project_config.cmake.in
  ${PROJECT_BINARY_DIR}/cpack_project_config.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/cpack_project_config.cmake)
add_custom_target(zelk_compressed_docs ALL
  DEPENDS ${zelk_doc_dir}/zelk.1.gz ${zelk_doc_dir}/zelk-split.1.gz ${zelk_doc_dir}/changelog.gz)
# zelk_license and ZELK_COPYRIGHT_HOLDER are read from LICENSE in
# CMakeLists.txt.
# The licence text after its title line, each line indented and each empty
# line a lone dot, as the copyright format has it.
string(REGEX REPLACE "^[^\n]*\n\n" "" zelk_license_body "${zelk_license}")
string(REGEX REPLACE "\n+$" "" zelk_license_body "${zelk_license_body}")
string(REPLACE "\n\n" "\n.\n" zelk_license_body "${zelk_license_body}")
string(REPLACE "\n" "\n " ZELK_LICENSE_TEXT " ${zelk_license_body}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/copyright.in ${zelk_doc_dir}/copyright @ONLY)

if(zelk_programs_installed)
  install(FILES ${zelk_doc_dir}/zelk.1.gz ${zelk_doc_dir}/zelk-split.1.gz
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT zelk_programs)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
    ${zelk_doc_dir}/copyright ${zelk_doc_dir}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT ${zelk_doc_component})
# Every Debian package has its copyright and changelog under its own name.
# The shared library's package also tells lintian why it finds no fortified
# calls in it (debian_lintian_overrides.in); zelk, which links it, has some.
set(zelk_library_package libzelk${PROJECT_VERSION_MAJOR})
foreach(package_component ${zelk_library_package}:zelk_library libzelk-dev:zelk_development)
  string(REPLACE ":" ";" package_component ${package_component})
  list(GET package_component 0 package)
  list(GET package_component 1 component)
  install(FILES ${zelk_doc_dir}/copyright ${zelk_doc_dir}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()
set(ZELK_LINTIAN_PACKAGE ${zelk_library_package})
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian_lintian_overrides.in
  ${zelk_doc_dir}/lintian/${ZELK_LINTIAN_PACKAGE} @ONLY)
install(FILES ${zelk_doc_dir}/lintian/${ZELK_LINTIAN_PACKAGE}
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides COMPONENT zelk_library EXCLUDE_FROM_ALL)

install(EXPORT zelkTargets
  NAMESPACE zelk::
  FILE zelkTargets.cmake
  DESTINATION ${ZELK_INSTALL_CMAKEDIR} COMPONENT zelk_development)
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
  DESTINATION ${ZELK_INSTALL_CMAKEDIR} COMPONENT zelk_development)

# The .pc file finds the prefix from its own place, so the installed tree
# can be moved, or unpacked from the Debian package anywhere, and still be
# found through PKG_CONFIG_PATH.
file(RELATIVE_PATH ZELK_PC_PREFIX_FROM_PCFILEDIR
  /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" ZELK_PC_PREFIX_FROM_PCFILEDIR "${ZELK_PC_PREFIX_FROM_PCFILEDIR}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/zelk.pc.in ${PROJECT_BINARY_DIR}/zelk.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/zelk.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT zelk_development)

# cpack -G DEB: three packages, as Debian ships a library: zelk (the
# programs, their manual pages and documentation), libzelkMAJOR (the shared
# library, named after its soname) and libzelk-dev (what building against
# it takes). Both depend on the library's package of the same version. Built
# from a build configured with -DCMAKE_INSTALL_PREFIX=/usr, the libraries
# are under /usr/lib/<multiarch>, where Debian has them (and where the
# cross-compiling pkg-config looks).
set(CPACK_PACKAGE_NAME zelk)
set(CPACK_PACKAGE_VENDOR "the zelk authors")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL zelk_library zelk_development)
if(zelk_programs_installed)
  list(PREPEND CPACK_COMPONENTS_ALL zelk_programs)
endif()
# The maintainer is set above, for the changelog.
set(CPACK_DEBIAN_PACKAGE_SOURCE zelk)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${PROJECT_HOMEPAGE_URL})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The synopsis of each is the project's description; the text below it says
# what the package holds.
set(CPACK_DEBIAN_ZELK_PROGRAMS_PACKAGE_NAME zelk)
set(CPACK_DEBIAN_ZELK_PROGRAMS_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_ZELK_PROGRAMS_DESCRIPTION
  "zelk is a command-line filter that reads statements of a small line-oriented
language of infix expressions on standard input and writes each one's
operands and operations in postfix order on standard output. zelk-split
cuts a large input at statement boundaries into parts that zelk translates
on many machines.")
set(CPACK_DEBIAN_ZELK_LIBRARY_PACKAGE_NAME ${zelk_library_package})
set(CPACK_DEBIAN_ZELK_LIBRARY_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_ZELK_LIBRARY_DESCRIPTION
  "The shared library of the zelk translator, which turns statements of a small
line-oriented language of infix expressions into their operands and
operations in postfix order, for programs that embed it, through its C
interface or its C++ one.")
set(CPACK_DEBIAN_ZELK_DEVELOPMENT_PACKAGE_NAME libzelk-dev)
set(CPACK_DEBIAN_ZELK_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_ZELK_DEVELOPMENT_DESCRIPTION
  "What building a program against the zelk translator's library takes: the
header zelk/zelk.h, the static library, the link to the shared one, a CMake
package (find_package(zelk)) and a pkg-config file (zelk).")
set(zelk_same_library "${zelk_library_package} (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_ZELK_PROGRAMS_PACKAGE_DEPENDS "${zelk_same_library}")
set(CPACK_DEBIAN_ZELK_DEVELOPMENT_PACKAGE_DEPENDS "${zelk_same_library}")
# The run-time dependencies (libc6, libstdc++6, libgcc-s1) are read from the
# programs and the library by dpkg-shlibdeps. The library's package has a
# shlibs file and a symbols file (cmake/symbols: a program linked against
# libzelk.so.MAJOR depends on it, of at least the version that brought the
# newest symbol it uses) and runs ldconfig through its trigger; cpack also
# writes maintainer scripts that call ldconfig, which
# debian_finish_packages.cmake takes out of the package once it is built,
# as it marks both library packages Multi-Arch: same, which cpack cannot.
# The files are stripped, as Debian's are.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# zelk's libzelk.so.MAJOR is the one built here, whose package dpkg-shlibdeps
# cannot know yet: it finds the library in the build and leaves the
# dependency on its package to the one above.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR})
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_ZELK_LIBRARY_PACKAGE_CONTROL_EXTRA
  ${PROJECT_SOURCE_DIR}/cmake/triggers ${PROJECT_SOURCE_DIR}/cmake/symbols)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_ZELK_LIBRARY_PACKAGE ${zelk_library_package})
set(CPACK_ZELK_MULTI_ARCH_PACKAGES ${zelk_library_package} libzelk-dev)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/debian_finish_packages.cmake)
if(CMAKE_SOURCE_DIR STREQUAL PROJECT_SOURCE_DIR)
  include(CPack)
endif()
