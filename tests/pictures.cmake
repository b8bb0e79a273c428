# The embedded pictures and the icon generator (include()d from tests/).
add_executable(pictures_test ${CMAKE_CURRENT_LIST_DIR}/pictures_test.cpp)
target_link_libraries(pictures_test PRIVATE kavelo_assets GTest::gtest_main)
# The generator runs on the build machine; a cross build makes it as a project of its own.
if(TARGET kavelo_icongen)
  target_compile_definitions(pictures_test PRIVATE KAVELO_ICONGEN="$<TARGET_FILE:kavelo_icongen>")
  add_dependencies(pictures_test kavelo_icongen)
else()
  target_compile_definitions(pictures_test PRIVATE KAVELO_ICONGEN="${KAVELO_ICONGEN}")
  add_dependencies(pictures_test kavelo_host_tools)
endif()
target_compile_options(pictures_test PRIVATE ${KAVELO_WARNINGS})
include(GoogleTest)
gtest_discover_tests(pictures_test DISCOVERY_TIMEOUT 30)
