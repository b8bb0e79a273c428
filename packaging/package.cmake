# Install layout and the Debian package.
#
#   <prefix>/lib/kavelo/kavelo, Click.wav   the game finds its sound beside its real executable
#   <prefix>/games/kavelo                   -> ../lib/kavelo/kavelo, the launcher on the PATH
#   <prefix>/share/applications, metainfo, icons/hicolor

set(KAVELO_LIBEXEC_DIR lib/kavelo)

install(TARGETS kavelo RUNTIME DESTINATION ${KAVELO_LIBEXEC_DIR})
install(FILES ${CMAKE_BINARY_DIR}/Click.wav DESTINATION ${KAVELO_LIBEXEC_DIR})

# Relative, so it holds under any prefix and inside the package's staging tree.
set(_launcher ${CMAKE_CURRENT_BINARY_DIR}/packaging/kavelo)
file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/packaging)
file(CREATE_LINK ../${KAVELO_LIBEXEC_DIR}/kavelo ${_launcher} SYMBOLIC)
install(FILES ${_launcher} DESTINATION games)

install(FILES ${KAVELO_DESKTOP_FILE} DESTINATION share/applications RENAME kavelo.desktop)
# AppStream wants the file named after the component id.
file(READ ${KAVELO_METAINFO_FILE} _metainfo)
string(REGEX MATCH "<id>([^<]+)</id>" _ ${_metainfo})
install(FILES ${KAVELO_METAINFO_FILE} DESTINATION share/metainfo RENAME ${CMAKE_MATCH_1}.metainfo.xml)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${KAVELO_METAINFO_FILE})
install(DIRECTORY ${KAVELO_HICOLOR_DIR}/ DESTINATION share/icons/hicolor)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kavelo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH})
set(CPACK_PACKAGE_VENDOR "The Kavelo project")
set(CPACK_PACKAGE_CONTACT "The Kavelo project <kavelo@example.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "game of pairs: find the matching pictures")
string(JOIN "\n" CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Kavelo is a small game of pairs for one player. Twenty-four cards lie face"
  "down; turn two per try and remember where each picture hides. A matching"
  "pair stays face up. Find all twelve pairs in as few tries as you can.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The Kavelo project <kavelo@example.org>")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The sound worker loads SDL2 at run time, which shlibdeps cannot see.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsdl2-2.0-0 (>= 2.0.16)")
# Qt's Wayland plugin: without it a Wayland desktop runs the game through XWayland only.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
set(CPACK_STRIP_FILES ON)
include(CPack)
