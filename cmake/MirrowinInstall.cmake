# What `cmake --install` puts where (GNUInstallDirs): the two programs, the window's desktop
# entry, icon and AppStream entry, the manual pages, and the copyright and changelog files.
# Nothing of the tests, benchmarks or fuzz targets is installed. scripts/check-install (a test
# of the suite) compares the installed tree with the list it expects.
include(GNUInstallDirs)

# The document folder is named after the package, mirrowin, as Debian's tools expect; the
# default CMAKE_INSTALL_DOCDIR would take the project's name, Mirrowin.
set(MIRROWIN_INSTALL_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/mirrowin)

# Manual pages and the changelog are installed compressed with gzip -9n (no name, no time
# stamp), so that the same sources give the same package.
find_program(MIRROWIN_GZIP gzip REQUIRED)
set(MIRROWIN_COMPRESSED_DIR ${PROJECT_BINARY_DIR}/compressed)
set(MIRROWIN_COMPRESSED_FILES)
function(mirrowin_gzip source name)
  set(plain ${MIRROWIN_COMPRESSED_DIR}/${name})
  add_custom_command(OUTPUT ${plain}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${MIRROWIN_COMPRESSED_DIR}
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${plain}
    COMMAND ${MIRROWIN_GZIP} -9nf ${plain}
    DEPENDS ${source}
    VERBATIM)
  list(APPEND MIRROWIN_COMPRESSED_FILES ${plain}.gz)
  set(MIRROWIN_COMPRESSED_FILES ${MIRROWIN_COMPRESSED_FILES} PARENT_SCOPE)
endfunction()

mirrowin_gzip(${PROJECT_SOURCE_DIR}/docs/mirrowin-cli.1 mirrowin-cli.1)
mirrowin_gzip(${PROJECT_SOURCE_DIR}/packaging/changelog changelog)
install(TARGETS mirrowin-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${MIRROWIN_COMPRESSED_DIR}/mirrowin-cli.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

if(TARGET mirrowin)
  mirrowin_gzip(${PROJECT_SOURCE_DIR}/docs/mirrowin.1 mirrowin.1)
  install(TARGETS mirrowin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${MIRROWIN_COMPRESSED_DIR}/mirrowin.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES app/mirrowin.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES app/mirrowin.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  install(FILES app/io.github.mirrowin.mirrowin.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
endif()

install(FILES packaging/copyright ${MIRROWIN_COMPRESSED_DIR}/changelog.gz
  DESTINATION ${MIRROWIN_INSTALL_DOCDIR})

add_custom_target(mirrowin_compressed_docs ALL DEPENDS ${MIRROWIN_COMPRESSED_FILES})

if(MIRROWIN_BUILD_TESTS)
  set(MIRROWIN_CHECK_INSTALL_ARGS ${PROJECT_BINARY_DIR})
  if(NOT TARGET mirrowin)
    list(APPEND MIRROWIN_CHECK_INSTALL_ARGS --without-window)
  endif()
  add_test(NAME install_tree
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/check-install ${MIRROWIN_CHECK_INSTALL_ARGS})
endif()
