# The date every archive of a build carries (the .deb's members, the zip's, the installer's):
# SOURCE_DATE_EPOCH where the builder sets it, as Debian's package builder does, or else the
# date of the changelog's latest entry, which a source tarball has too (a commit date would not).
# Archives are written by cpack, a later process: it gets the date, and UTC for the zip's
# local-time stamps, from the project's CPack configuration.
if(DEFINED ENV{SOURCE_DATE_EPOCH} AND NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  set(KAVELO_SOURCE_DATE_EPOCH $ENV{SOURCE_DATE_EPOCH})
else()
  file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog _trailer REGEX "^ -- .*  " LIMIT_COUNT 1)
  string(REGEX REPLACE "^ -- .*  " "" _date "${_trailer}")
  execute_process(COMMAND date -u -d "${_date}" +%s OUTPUT_VARIABLE KAVELO_SOURCE_DATE_EPOCH
                  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
endif()
if(NOT KAVELO_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
  message(FATAL_ERROR "no build date: SOURCE_DATE_EPOCH is \"$ENV{SOURCE_DATE_EPOCH}\", the changelog's is \"${_date}\"")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog)

set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/kavelo-cpack.cmake)
file(WRITE ${CPACK_PROJECT_CONFIG_FILE} "\
if(\"\$ENV{SOURCE_DATE_EPOCH}\" STREQUAL \"\")
  set(ENV{SOURCE_DATE_EPOCH} ${KAVELO_SOURCE_DATE_EPOCH})
endif()
set(ENV{TZ} UTC)
")
