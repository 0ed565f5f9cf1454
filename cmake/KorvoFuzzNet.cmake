# The session protocol's decoder under fuzzing. Always: fuzz_net_protocol_corpus replays the
# harness over its starting corpus (one packet of every kind and both discovery datagrams) as a
# CTest test, so make test and make test-asan run it. With -DKORVO_FUZZ=ON and clang (the helper
# korvo_fuzz_target comes from KorvoFuzz.cmake): the libFuzzer target fuzz_net_protocol,
#   ./fuzz_net_protocol -max_total_time=60
add_executable(fuzz_net_protocol_corpus ${CMAKE_SOURCE_DIR}/tests/fuzz/net_protocol_fuzz.cpp
  ${CMAKE_SOURCE_DIR}/tests/fuzz/corpus_main.cpp ${CMAKE_SOURCE_DIR}/src/platform/net/protocol.cpp)
target_compile_definitions(fuzz_net_protocol_corpus PRIVATE KORVO_NET_SEEDS=1)
target_include_directories(fuzz_net_protocol_corpus PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_compile_options(fuzz_net_protocol_corpus PRIVATE ${KORVO_WARNINGS})
add_test(NAME fuzz_net_protocol_corpus
  COMMAND fuzz_net_protocol_corpus --seeds ${CMAKE_BINARY_DIR}/fuzz-seeds/net_protocol)
set_tests_properties(fuzz_net_protocol_corpus PROPERTIES TIMEOUT 300)

if(KORVO_FUZZ)
  korvo_fuzz_target(fuzz_net_protocol ${CMAKE_SOURCE_DIR}/tests/fuzz/net_protocol_fuzz.cpp
    SOURCES ${CMAKE_SOURCE_DIR}/src/platform/net/protocol.cpp)
endif()
