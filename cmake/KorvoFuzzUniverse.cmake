# The universe's companion-file parser under fuzzing. Always: fuzz_universe_kmu_corpus replays the
# harness over its starting corpus (the empty file, bare records, every kind of record) as a CTest
# test, so make test and make test-asan run it. With -DKORVO_FUZZ=ON and clang: the libFuzzer
# target fuzz_universe_kmu,
#   ./fuzz_universe_kmu -max_total_time=60
add_executable(fuzz_universe_kmu_corpus ${CMAKE_SOURCE_DIR}/tests/fuzz/universe_kmu_fuzz.cpp
  ${CMAKE_SOURCE_DIR}/tests/fuzz/corpus_main.cpp ${CMAKE_SOURCE_DIR}/src/world/universe_kmu.cpp)
target_compile_definitions(fuzz_universe_kmu_corpus PRIVATE KORVO_KMU_SEEDS=1)
target_include_directories(fuzz_universe_kmu_corpus PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_compile_options(fuzz_universe_kmu_corpus PRIVATE ${KORVO_WARNINGS})
add_test(NAME fuzz_universe_kmu_corpus
  COMMAND fuzz_universe_kmu_corpus --seeds ${CMAKE_BINARY_DIR}/fuzz-seeds/universe_kmu)
set_tests_properties(fuzz_universe_kmu_corpus PROPERTIES TIMEOUT 300)

if(KORVO_FUZZ)
  korvo_fuzz_target(fuzz_universe_kmu ${CMAKE_SOURCE_DIR}/tests/fuzz/universe_kmu_fuzz.cpp
    SOURCES ${CMAKE_SOURCE_DIR}/src/world/universe_kmu.cpp)
endif()
