# Installation and packages: on Windows a zip for a class, elsewhere the
# programs, their manual pages and a Debian package (cpack in the build
# folder makes them). Included from the top CMakeLists.txt, so that cpack
# finds its configuration there.
include(GNUInstallDirs)
set(CPACK_PACKAGE_NAME sequential-search)
set(CPACK_PACKAGE_VENDOR "The sequential search developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "console programs that teach the sequential search algorithm")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)

if(WIN32)
  # A zip to hand to a class: both programs, the licence and a read-me,
  # with the line ends Windows editors expect.
  install(TARGETS plain_search trace_search RUNTIME DESTINATION .)
  configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_BINARY_DIR}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows-readme.txt.in ${PROJECT_BINARY_DIR}/README.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${PROJECT_BINARY_DIR}/LICENSE.txt ${PROJECT_BINARY_DIR}/README.txt DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME sequential-search-${PROJECT_VERSION}-windows-x86_64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  install(TARGETS plain_search trace_search RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

  # The manual pages, with the version in their footer, compressed as
  # Debian installs them.
  foreach(page plain_search trace_search)
    set(source ${PROJECT_SOURCE_DIR}/${page}/${page}.1)
    set(configured ${PROJECT_BINARY_DIR}/man/${page}.1)
    configure_file(${source} ${configured} @ONLY)
    add_custom_command(OUTPUT ${configured}.gz
      COMMAND gzip -9n < ${configured} > ${configured}.gz
      DEPENDS ${configured} VERBATIM)
    list(APPEND manual_pages ${configured}.gz)
  endforeach()
  add_custom_target(manual_pages ALL DEPENDS ${manual_pages})
  install(FILES ${manual_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

  # The Debian package. A packager names the maintainer; the default
  # address is a placeholder.
  set(PACKAGE_MAINTAINER "Sequential search developers <maintainers@example.org>"
      CACHE STRING "The package's maintainer, as Name <address>")
  string(TIMESTAMP PACKAGE_DATE "%a, %d %b %Y 00:00:00 +0000" UTC)
  set(doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_PACKAGE_NAME})
  configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright ${PROJECT_BINARY_DIR}/doc/copyright @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${PROJECT_BINARY_DIR}/doc/changelog @ONLY)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/doc/changelog.gz
    COMMAND gzip -9n < ${PROJECT_BINARY_DIR}/doc/changelog > ${PROJECT_BINARY_DIR}/doc/changelog.gz
    DEPENDS ${PROJECT_BINARY_DIR}/doc/changelog VERBATIM)
  add_custom_target(package_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/doc/changelog.gz)
  install(FILES ${PROJECT_BINARY_DIR}/doc/copyright ${PROJECT_BINARY_DIR}/doc/changelog.gz DESTINATION ${doc_dir})

  set(CPACK_PACKAGE_DESCRIPTION "plain_search and trace_search show, in Indonesian on a text terminal,
a sequential search over a small fixed data set: plain_search reports the
result, trace_search narrates every step of the search loop.")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PACKAGE_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SECTION education)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # Stripped programs, and their debugging information in a package of its
  # own (sequential-search-dbgsym), found by build ID. cpack strips the
  # programs itself as it moves the information out.
  set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
  set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/finish-dbgsym.cmake)
  # A cross build's package is for the architecture its toolchain file
  # names, and stripped by the objcopy that reads the target's programs.
  if(DEBIAN_ARCHITECTURE)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${DEBIAN_ARCHITECTURE})
  endif()
  if(CMAKE_OBJCOPY)
    set(CPACK_OBJCOPY_EXECUTABLE ${CMAKE_OBJCOPY})
  endif()
  if(FULLY_STATIC_PROGRAMS)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides-static RENAME ${CPACK_PACKAGE_NAME}
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides)
    # The read-me of the archive that tools/linux_release.sh makes.
    configure_file(${PROJECT_SOURCE_DIR}/packaging/linux-readme.txt.in ${PROJECT_BINARY_DIR}/README.txt @ONLY)
  endif()
endif()
include(CPack)
