# The embedded pictures and the icon generator (include()d from tests/).
add_executable(pictures_test ${CMAKE_CURRENT_LIST_DIR}/pictures_test.cpp)
target_link_libraries(pictures_test PRIVATE kavelo_assets GTest::gtest_main)
target_compile_definitions(pictures_test PRIVATE KAVELO_ICONGEN="$<TARGET_FILE:kavelo_icongen>")
target_compile_options(pictures_test PRIVATE ${KAVELO_WARNINGS})
add_dependencies(pictures_test kavelo_icongen)
include(GoogleTest)
gtest_discover_tests(pictures_test)
