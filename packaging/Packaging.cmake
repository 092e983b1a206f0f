# What `cmake --install` puts in place besides the programs (their own install rules sit
# with their targets), and the Debian package CPack makes of it: `cpack -G DEB` in the
# build folder (scripts/package does it all).
install(FILES ${CMAKE_CURRENT_LIST_DIR}/corvane.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/corvane.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# The shipped interface languages; the window looks for them in ../share/corvane/languages.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/languages/ DESTINATION ${CMAKE_INSTALL_DATADIR}/corvane/languages
        FILES_MATCHING PATTERN "lang_??.txt")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvane)
set(CPACK_PACKAGE_VENDOR "Corvane")
set(CPACK_PACKAGE_CONTACT "Corvane maintainers <maintainers@corvane.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Lucky imaging of the Moon, Sun and planets")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Corvane aligns the frames of a video or image series (one box or many alignment points), "
    "keeps the sharpest, stacks them and sharpens the result with wavelets, in a Qt window or "
    "from the command line (corvane-cli).")
set(CPACK_PACKAGE_INSTALL_DIRECTORY corvane)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
# The libraries the programs link are found by dpkg-shlibdeps and become the dependencies.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
