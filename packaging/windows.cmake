# The Windows artefact: kavelo-2.0-win64.zip holding kavelo.exe, Click.wav and a read-me,
# all in one folder, the way the game expects its sound beside it.
install(TARGETS kavelo RUNTIME DESTINATION .)
install(FILES ${CMAKE_BINARY_DIR}/Click.wav DESTINATION .)
install(FILES ${KAVELO_README_FILE} DESTINATION . RENAME README.txt)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME kavelo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})
set(CPACK_PACKAGE_VENDOR "The Kavelo project")
set(CPACK_PACKAGE_FILE_NAME kavelo-${CPACK_PACKAGE_VERSION}-win64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
