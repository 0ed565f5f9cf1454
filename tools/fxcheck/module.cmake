# The effect checker: `korvo-fxcheck FILE...` creates each effect file as LoadEffect does, validates
# its techniques and draws the first valid one (tools/fxcheck/fxcheck.h). A program on the engine
# library, installed beside it; `make fx-corpus` runs it over a folder of effect files.
add_executable(korvo-fxcheck ${CMAKE_SOURCE_DIR}/tools/fxcheck/main.cpp ${CMAKE_SOURCE_DIR}/tools/fxcheck/fxcheck.cpp)
target_include_directories(korvo-fxcheck PRIVATE ${CMAKE_SOURCE_DIR}/tools)
target_compile_options(korvo-fxcheck PRIVATE ${KORVO_WARNINGS})
set_target_properties(korvo-fxcheck PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools/fxcheck)
target_link_libraries(korvo-fxcheck PRIVATE korvo)
install(TARGETS korvo-fxcheck RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The checker's own test: it runs the program over small effect files of its own.
file(GLOB korvo_fxcheck_tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fxcheck/*.cpp)
if(korvo_fxcheck_tests AND KORVO_TESTS)
  korvo_test_executable(test_fxcheck SOURCES ${korvo_fxcheck_tests} MODULES korvo_platform_os)
  target_compile_definitions(test_fxcheck PRIVATE KORVO_FXCHECK_PROGRAM="$<TARGET_FILE:korvo-fxcheck>")
  add_dependencies(test_fxcheck korvo-fxcheck)
endif()
