# The file module's containers (Dirblock, Fileblock, memblocks) and typed reads under fuzzing.
# Always: fuzz_containers_corpus replays the harness over its starting corpus and tests/fuzz/corpus/
# containers/ as a CTest test (so make test and make test-asan run it). With -DKORVO_FUZZ=ON and
# clang: the libFuzzer target fuzz_containers, with the file and memblock modules, the core pieces
# they use and the OS services compiled again with coverage, ASan and UBSan:
#   ./fuzz_containers -max_total_time=60 -artifact_prefix=$PWD/ corpus-folder/
# (the harness works in a folder of its own, so artifacts need a prefix that is not relative).
function(korvo_fuzz_containers_corpus)
  if(NOT TARGET korvo_file)
    return()
  endif()
  korvo_closure(korvo_file closure)
  add_executable(fuzz_containers_corpus ${CMAKE_SOURCE_DIR}/tests/fuzz/containers_fuzz.cpp
    ${CMAKE_SOURCE_DIR}/tests/fuzz/corpus_main.cpp)
  target_compile_definitions(fuzz_containers_corpus PRIVATE KORVO_CONTAINER_SEEDS=1)
  target_include_directories(fuzz_containers_corpus PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_compile_options(fuzz_containers_corpus PRIVATE ${KORVO_WARNINGS})
  target_link_libraries(fuzz_containers_corpus PRIVATE ${closure})
  add_test(NAME fuzz_containers_corpus
    COMMAND fuzz_containers_corpus --seeds ${CMAKE_BINARY_DIR}/fuzz-seeds/containers
      ${CMAKE_SOURCE_DIR}/tests/fuzz/corpus/containers)
  set_tests_properties(fuzz_containers_corpus PROPERTIES TIMEOUT 300)
endfunction()
cmake_language(DEFER CALL korvo_fuzz_containers_corpus)

if(KORVO_FUZZ)
  file(GLOB korvo_fuzz_containers_sources CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/src/file/*.cpp ${CMAKE_SOURCE_DIR}/src/platform/os/*.cpp)
  korvo_fuzz_target(fuzz_containers ${CMAKE_SOURCE_DIR}/tests/fuzz/containers_fuzz.cpp
    SOURCES
      ${korvo_fuzz_containers_sources}
      ${CMAKE_SOURCE_DIR}/src/memblock/memblock.cpp
      ${CMAKE_SOURCE_DIR}/src/core/arrays.cpp
      ${CMAKE_SOURCE_DIR}/src/core/checklist.cpp
      ${CMAKE_SOURCE_DIR}/src/core/core_data.cpp
      ${CMAKE_SOURCE_DIR}/src/core/errors.cpp
      ${CMAKE_SOURCE_DIR}/src/core/media_hooks.cpp)
  target_compile_definitions(fuzz_containers PRIVATE KORVO_FUZZ_STUBS=1)
endif()
