# Benchmarks: bench/<name>.cpp programs built with korvo_bench(), each linked against the objects
# of the modules it names (and their dependencies), like the module tests.
#
# korvo_bench(<name> SOURCES <files>... MODULES <module paths>... [LIBS <targets>...])

function(korvo_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;MODULES;LIBS" ${ARGN})
  if(NOT TARGET benchmark::benchmark)
    message(STATUS "Google Benchmark not found: ${name} is not built")
    return()
  endif()
  set(all)
  foreach(m ${B_MODULES})
    korvo_target_name(${m} t)
    korvo_closure(${t} c)
    list(APPEND all ${c})
  endforeach()
  list(REMOVE_DUPLICATES all)
  add_executable(${name} ${B_SOURCES})
  target_compile_options(${name} PRIVATE ${KORVO_WARNINGS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PRIVATE ${all} ${B_LIBS} benchmark::benchmark)
  # `make bench` runs every build/bench/bench_* program.
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

korvo_bench(bench_gfx_draws SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_gfx_draws.cpp MODULES platform/gfx)
korvo_bench(bench_audio_mix SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_audio_mix.cpp MODULES platform/audio)
korvo_bench(bench_game_frame SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_game_frame.cpp
  MODULES core/startup display image sprite sound input system LIBS korvo_game)
korvo_bench(bench_draw2d SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_draw2d.cpp MODULES draw2d)
