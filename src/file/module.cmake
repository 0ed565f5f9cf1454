korvo_module(file DEPS core memblock platform/os)

# A small program the file tests start: it records its arguments and working folder, sleeps, and
# reads and writes shared memory through the file module from a second process. Its path reaches
# the tests as KORVO_TEST_CHILD once the test executable exists (module tests are declared last).
if(NOT TARGET korvo_test_child)
  function(korvo_file_test_child)
    korvo_closure(korvo_file closure)
    add_executable(korvo_test_child ${CMAKE_SOURCE_DIR}/tests/file/child/child.cpp)
    target_include_directories(korvo_test_child PRIVATE ${CMAKE_SOURCE_DIR}/src)
    target_compile_options(korvo_test_child PRIVATE ${KORVO_WARNINGS})
    target_link_libraries(korvo_test_child PRIVATE ${closure})
    set_target_properties(korvo_test_child PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/testlibs)
    if(TARGET test_file)
      add_dependencies(test_file korvo_test_child)
      target_compile_definitions(test_file PRIVATE KORVO_TEST_CHILD="$<TARGET_FILE:korvo_test_child>")
    endif()
  endfunction()
  cmake_language(DEFER CALL korvo_file_test_child)
endif()
