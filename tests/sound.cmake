# Sound service tests. Every scenario runs in a forked child whose output SDL's
# disk audio driver records, so no sound hardware or server is needed.
# tests/sound/: the harness (wave.h, analysis.h, child.h) and the suites (*_test.cpp).
add_executable(sound_test
  ${CMAKE_CURRENT_LIST_DIR}/sound/click_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sound/service_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sound/formats_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sound/decode_test.cpp)
target_include_directories(sound_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}/sound ${PROJECT_SOURCE_DIR}/platform/linux)
target_compile_options(sound_test PRIVATE ${KAVELO_WARNINGS})
target_link_libraries(sound_test PRIVATE kavelo_core GTest::gtest GTest::gtest_main
                                         Threads::Threads)
target_compile_definitions(sound_test PRIVATE
  KAVELO_CLICK_WAV="${CMAKE_BINARY_DIR}/Click.wav"
  KAVELO_CLICKGEN="$<TARGET_FILE:kavelo_clickgen>")
add_dependencies(sound_test kavelo_click)
include(GoogleTest)
gtest_discover_tests(sound_test DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 60 LABELS sound)
