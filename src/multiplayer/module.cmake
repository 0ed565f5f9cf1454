korvo_module(multiplayer DEPS core platform/net memblock image bitmap sound)

# The peer program the multiplayer tests and the benchmark start as other programs of a session:
# it reads one command a line and answers one line (tests/multiplayer/peer/peer.cpp). Its path
# reaches the tests as KORVO_TEST_NET_PEER once the test executable exists.
if(NOT TARGET korvo_test_net_peer)
  function(korvo_multiplayer_test_peer)
    korvo_closure(korvo_multiplayer closure)
    add_executable(korvo_test_net_peer ${CMAKE_SOURCE_DIR}/tests/multiplayer/peer/peer.cpp)
    target_include_directories(korvo_test_net_peer PRIVATE ${CMAKE_SOURCE_DIR}/src)
    target_compile_options(korvo_test_net_peer PRIVATE ${KORVO_WARNINGS})
    target_link_libraries(korvo_test_net_peer PRIVATE ${closure})
    set_target_properties(korvo_test_net_peer PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/testlibs)
    if(TARGET test_multiplayer)
      add_dependencies(test_multiplayer korvo_test_net_peer)
      target_compile_definitions(test_multiplayer PRIVATE KORVO_TEST_NET_PEER="$<TARGET_FILE:korvo_test_net_peer>")
    endif()
  endfunction()
  cmake_language(DEFER CALL korvo_multiplayer_test_peer)
endif()
