# Fuzz target of the session protocol's decoder and the discovery datagrams (see
# cmake/KorvoFuzz.cmake): fuzz_net_protocol.
korvo_fuzz_group(net_protocol HARNESS ${CMAKE_SOURCE_DIR}/tests/fuzz/net_protocol_fuzz.cpp
  TARGETS fuzz_net_protocol
  SOURCES ${CMAKE_SOURCE_DIR}/src/platform/net/protocol.cpp)
