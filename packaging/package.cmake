# Install layout and the Debian package.
#
#   <prefix>/lib/kavelo/kavelo, Click.wav   the game finds its sound beside its real executable
#   <prefix>/games/kavelo                   -> ../lib/kavelo/kavelo, the launcher on the PATH
#   <prefix>/share/applications, metainfo, icons/hicolor
#   <prefix>/share/doc/kavelo, man/man6, lintian/overrides   what Debian asks of every package

set(KAVELO_LIBEXEC_DIR lib/kavelo)

install(TARGETS kavelo RUNTIME DESTINATION ${KAVELO_LIBEXEC_DIR})
# strip leaves the compiler's notes behind; a stripped program needs neither.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment --remove-section=.note
                            \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${KAVELO_LIBEXEC_DIR}/kavelo\"
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()")
install(FILES ${CMAKE_BINARY_DIR}/Click.wav DESTINATION ${KAVELO_LIBEXEC_DIR})

# Relative, so it holds under any prefix and inside the package's staging tree.
set(_launcher ${CMAKE_CURRENT_BINARY_DIR}/packaging/kavelo)
file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/packaging)
file(CREATE_LINK ../${KAVELO_LIBEXEC_DIR}/kavelo ${_launcher} SYMBOLIC)
install(FILES ${_launcher} DESTINATION games)

install(FILES ${KAVELO_DESKTOP_FILE} DESTINATION share/applications RENAME kavelo.desktop)
# AppStream wants the file named after the component id.
file(READ ${PROJECT_SOURCE_DIR}/assets/kavelo.metainfo.xml.in _metainfo)
string(REGEX MATCH "<id>([^<]+)</id>" _ ${_metainfo})
install(FILES ${KAVELO_METAINFO_FILE} DESTINATION share/metainfo RENAME ${CMAKE_MATCH_1}.metainfo.xml)
install(DIRECTORY ${KAVELO_HICOLOR_DIR}/ DESTINATION share/icons/hicolor)

# The licence, this release's changes and the manual page, compressed as Debian wants them:
# at the highest level and without a time stamp, so the same sources give the same bytes.
# The manual page names the release; the changelog is a record, so it is checked, not written.
find_program(KAVELO_GZIP gzip REQUIRED)
set(_man ${CMAKE_CURRENT_BINARY_DIR}/packaging/man/kavelo.6)
configure_file(packaging/kavelo.6.in ${_man} @ONLY)
file(STRINGS packaging/changelog _entry LIMIT_COUNT 1)
if(NOT _entry MATCHES "^kavelo \\(${PROJECT_VERSION_MAJOR}\\.${PROJECT_VERSION_MINOR}\\.${PROJECT_VERSION_PATCH}\\) ")
  message(FATAL_ERROR "packaging/changelog: the first entry, \"${_entry}\", is not this release "
                      "(${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH})")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog)
set(_gzipped)
foreach(_in ${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog ${_man})
  get_filename_component(_name ${_in} NAME)
  set(_out ${CMAKE_CURRENT_BINARY_DIR}/packaging/${_name})
  add_custom_command(OUTPUT ${_out}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${_in} ${_out}
    COMMAND ${KAVELO_GZIP} -9nf ${_out}
    DEPENDS ${_in}
    VERBATIM)
  list(APPEND _gzipped ${_out}.gz)
endforeach()
add_custom_target(kavelo_docs ALL DEPENDS ${_gzipped})
install(FILES packaging/copyright ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.gz DESTINATION share/doc/kavelo)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/packaging/kavelo.6.gz DESTINATION share/man/man6)
install(FILES packaging/lintian-overrides DESTINATION share/lintian/overrides RENAME kavelo)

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
# Qt finds its Wayland platform there; without it the game still runs through XWayland.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
set(CPACK_STRIP_FILES ON)
# Directories as Debian wants them whatever the builder's umask (files get 0644 or 0755 anyway).
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# CPack gives the .deb's own members (debian-binary, control.tar.gz, data.tar.gz) the modes its
# temporary files got from the umask; perl, which every Debian system has, sets them as dpkg-deb
# writes them.
find_program(KAVELO_PERL perl REQUIRED)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_BINARY_DIR}/packaging/deb-modes.cmake)
configure_file(packaging/deb-modes.cmake.in ${CPACK_POST_BUILD_SCRIPTS} @ONLY)
include(CPack)
