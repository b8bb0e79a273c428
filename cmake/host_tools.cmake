# A cross build still runs the picture and click generators on the build machine:
# tools/ is built natively as a project of its own, every time, so it never goes stale.
include(ExternalProject)
set(_host_dir ${CMAKE_BINARY_DIR}/host-tools)
set(KAVELO_ICONGEN ${_host_dir}/kavelo_icongen)
set(KAVELO_CLICKGEN ${_host_dir}/kavelo_clickgen)
ExternalProject_Add(kavelo_host_tools
  SOURCE_DIR ${PROJECT_SOURCE_DIR}/tools
  BINARY_DIR ${_host_dir}
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${KAVELO_ICONGEN} ${KAVELO_CLICKGEN})
