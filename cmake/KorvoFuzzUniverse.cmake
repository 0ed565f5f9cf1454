# Fuzz target of the universe's companion-file parser (see cmake/KorvoFuzz.cmake):
# fuzz_universe_kmu, with four loaded meshes; an accepted file must be written back byte for byte.
korvo_fuzz_group(universe_kmu HARNESS ${CMAKE_SOURCE_DIR}/tests/fuzz/universe_kmu_fuzz.cpp
  TARGETS fuzz_universe_kmu
  SOURCES ${CMAKE_SOURCE_DIR}/src/world/universe_kmu.cpp)
