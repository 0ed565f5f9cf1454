# libFuzzer target of the session protocol's decoder (only with -DKORVO_FUZZ=ON and clang; the
# helper korvo_fuzz_target comes from KorvoFuzz.cmake). Run: ./fuzz_net_protocol -max_total_time=60
if(KORVO_FUZZ)
  korvo_fuzz_target(fuzz_net_protocol ${CMAKE_SOURCE_DIR}/tests/fuzz/net_protocol_fuzz.cpp
    SOURCES ${CMAKE_SOURCE_DIR}/src/platform/net/protocol.cpp)
endif()
