# Fuzz target of the file module's containers (Dirblock, Fileblock, memblocks) and typed reads
# (see cmake/KorvoFuzz.cmake): the file and memblock modules, the core pieces they use and the OS
# services. The harness stubs the conversions the modules bind from the graphics and sound
# modules, which these inputs never reach. It works in a folder of its own, so a libFuzzer run
# needs an artifact prefix that is not relative (make fuzz gives one).
file(GLOB korvo_fuzz_containers_sources CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/src/file/*.cpp ${CMAKE_SOURCE_DIR}/src/platform/os/*.cpp)
korvo_fuzz_group(containers HARNESS ${CMAKE_SOURCE_DIR}/tests/fuzz/containers_fuzz.cpp
  TARGETS fuzz_containers:KORVO_FUZZ_STUBS=1
  SOURCES
    ${korvo_fuzz_containers_sources}
    ${CMAKE_SOURCE_DIR}/src/memblock/memblock.cpp
    ${CMAKE_SOURCE_DIR}/src/core/arrays.cpp
    ${CMAKE_SOURCE_DIR}/src/core/checklist.cpp
    ${CMAKE_SOURCE_DIR}/src/core/core_data.cpp
    ${CMAKE_SOURCE_DIR}/src/core/errors.cpp
    ${CMAKE_SOURCE_DIR}/src/core/media_hooks.cpp)
