korvo_module(system DEPS core platform/os platform/input)

# A small library the system tests (and the start-up ones, which hold the DLL commands to their
# table) load and call through the DLL commands. Its path reaches the tests as KORVO_TEST_DLL once
# the test executables exist (module tests are declared last).
if(NOT TARGET korvo_test_dll)
  add_library(korvo_test_dll MODULE ${CMAKE_SOURCE_DIR}/tests/system/dll/test_dll.c)
  set_target_properties(korvo_test_dll PROPERTIES PREFIX "" OUTPUT_NAME korvo_test_dll
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/testlibs)
  target_compile_options(korvo_test_dll PRIVATE ${KORVO_WARNINGS})
  function(korvo_system_test_dll_link)
    foreach(test IN ITEMS test_system test_startup)
      if(TARGET ${test})
        add_dependencies(${test} korvo_test_dll)
        target_compile_definitions(${test} PRIVATE KORVO_TEST_DLL="$<TARGET_FILE:korvo_test_dll>")
      endif()
    endforeach()
  endfunction()
  cmake_language(DEFER CALL korvo_system_test_dll_link)
endif()
