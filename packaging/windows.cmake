# The Windows artefacts: kavelo-2.0-win64.zip holding kavelo.exe, Click.wav and a read-me,
# all in one folder, the way the game expects its sound beside it; and the installer
# kavelo-2.0-win64.msi with the same three files.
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

# The installer, built with wixl (Debian's msitools). The publisher is the one the program's
# version resource and About box name.
find_program(KAVELO_WIXL wixl REQUIRED)
# Debian's Python, which has the bindings of msitools' library (gir1.2-libmsi-1.0).
find_program(KAVELO_SYSTEM_PYTHON3 python3 HINTS /usr/bin REQUIRED)
set(KAVELO_PUBLISHER TORVEL)
set(KAVELO_CONTACT kavelo@example.org)
set(KAVELO_MSI_VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH})
# Never changes: Windows Installer finds the earlier version to replace by it.
set(KAVELO_MSI_UPGRADE_CODE 74003AF3-EEF7-4B91-A222-C7E505621E28)
# The other codes follow from it: the product's changes with each version, the package's with
# each build date; wixl would make up new random ones on every run.
string(UUID KAVELO_MSI_PRODUCT_CODE NAMESPACE ${KAVELO_MSI_UPGRADE_CODE}
       NAME "product ${KAVELO_MSI_VERSION}" TYPE SHA1 UPPER)
string(UUID KAVELO_MSI_PACKAGE_CODE NAMESPACE ${KAVELO_MSI_UPGRADE_CODE}
       NAME "package ${KAVELO_MSI_VERSION} ${KAVELO_SOURCE_DATE_EPOCH}" TYPE SHA1 UPPER)
foreach(_component game start_menu programs)
  string(TOUPPER ${_component} _name)
  string(UUID KAVELO_MSI_${_name}_COMPONENT NAMESPACE ${KAVELO_MSI_UPGRADE_CODE}
         NAME "component ${_component}" TYPE SHA1 UPPER)
endforeach()
set(KAVELO_MSI_ICON ${KAVELO_ICON_DIR}/bulb.ico)
# wixl takes its files by paths relative to where it runs: all in one folder.
set(KAVELO_MSI_STAGE ${CMAKE_CURRENT_BINARY_DIR}/msi)
file(MAKE_DIRECTORY ${KAVELO_MSI_STAGE})
set(_wxs ${CMAKE_CURRENT_BINARY_DIR}/kavelo.wxs)
configure_file(packaging/kavelo.wxs.in ${_wxs} @ONLY)
set(KAVELO_MSI_FILE ${CMAKE_BINARY_DIR}/kavelo-${CPACK_PACKAGE_VERSION}-win64.msi)
# The program stripped as in the zip; the cabinet's file times are the build date.
add_custom_command(OUTPUT ${KAVELO_MSI_FILE}
  COMMAND ${CMAKE_STRIP} -o ${KAVELO_MSI_STAGE}/kavelo.exe $<TARGET_FILE:kavelo>
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/Click.wav ${KAVELO_README_FILE} ${_wxs} ${KAVELO_MSI_STAGE}
  COMMAND ${CMAKE_COMMAND} -E copy ${KAVELO_MSI_ICON} ${KAVELO_MSI_STAGE}/kavelo.ico
  COMMAND touch -d @${KAVELO_SOURCE_DATE_EPOCH} ${KAVELO_MSI_STAGE}/kavelo.exe ${KAVELO_MSI_STAGE}/Click.wav
          ${KAVELO_MSI_STAGE}/README.txt ${KAVELO_MSI_STAGE}/kavelo.ico
  COMMAND ${CMAKE_COMMAND} -E env TZ=UTC ${KAVELO_WIXL} --arch x64 -o ${KAVELO_MSI_FILE} kavelo.wxs
  COMMAND ${KAVELO_SYSTEM_PYTHON3} -B ${PROJECT_SOURCE_DIR}/packaging/msi-settle.py ${KAVELO_MSI_FILE}
          ${KAVELO_MSI_PACKAGE_CODE} ${KAVELO_SOURCE_DATE_EPOCH}
  WORKING_DIRECTORY ${KAVELO_MSI_STAGE}
  DEPENDS kavelo ${CMAKE_BINARY_DIR}/Click.wav ${KAVELO_README_FILE} ${_wxs} ${KAVELO_MSI_ICON}
          ${PROJECT_SOURCE_DIR}/packaging/msi-settle.py
  COMMENT "Building the installer"
  VERBATIM)
add_custom_target(kavelo_msi ALL DEPENDS ${KAVELO_MSI_FILE})
