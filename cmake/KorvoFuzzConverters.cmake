# libFuzzer targets for the model converters' readers below the device check: fuzz_x_text,
# fuzz_x_binary, fuzz_3ds, fuzz_md2, fuzz_md3_part and fuzz_mdl. Built only with -DKORVO_FUZZ=ON
# and clang (-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++). The converters and the X
# reader are compiled again with coverage, ASan and UBSan; the rest of the engine comes from the
# korvo library. Seed corpora come from our own writers: KORVO_WRITE_CORPUS=<folder> when running
# test_converters writes them (the same files run in make test through the converter tests). Run:
#   ./fuzz_mdl -max_total_time=60 -rss_limit_mb=2048 -timeout=10 corpus-folder/mdl
if(KORVO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "KORVO_FUZZ=ON needs clang: configure with -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++")
  endif()
  set(korvo_converters_fuzz_flags -fsanitize=fuzzer,address,undefined -fno-omit-frame-pointer
      -fno-sanitize-recover=undefined)
  file(GLOB korvo_fuzz_converter_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/converters/*.cpp
    ${CMAKE_SOURCE_DIR}/src/platform/mesh/*.cpp)
  set(readers x_text x_binary 3ds md2 md3_part mdl)
  set(index 0)
  foreach(r ${readers})
    add_executable(fuzz_${r} ${CMAKE_SOURCE_DIR}/tests/fuzz/converters_fuzz.cpp ${korvo_fuzz_converter_sources})
    target_include_directories(fuzz_${r} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
    target_compile_definitions(fuzz_${r} PRIVATE KORVO_FUZZ_READER=${index})
    target_compile_options(fuzz_${r} PRIVATE ${korvo_converters_fuzz_flags} -Wall -Wextra -Wno-unused-parameter)
    target_link_options(fuzz_${r} PRIVATE ${korvo_converters_fuzz_flags})
    target_link_libraries(fuzz_${r} PRIVATE korvo Threads::Threads ${CMAKE_DL_LIBS})
    math(EXPR index "${index} + 1")
  endforeach()
endif()
