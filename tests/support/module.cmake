# Helpers shared by the test suites (message-box capture, scratch folders). Not part of `korvo`.
file(GLOB korvo_support_srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/support/*.cpp)
add_library(korvo_tests_support OBJECT ${korvo_support_srcs})
target_include_directories(korvo_tests_support PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(korvo_tests_support PUBLIC GTest::gtest)
target_compile_options(korvo_tests_support PRIVATE ${KORVO_WARNINGS})
set_property(GLOBAL PROPERTY KORVO_DEPS_korvo_tests_support korvo_platform_os)
target_compile_definitions(korvo_tests_support PUBLIC KORVO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
