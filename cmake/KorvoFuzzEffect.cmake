# libFuzzer target for the effect front end: fuzz_effect_frontend feeds effect text to the
# blanking for the HLSL compiler and to the parser (glslang's preprocessor included). Built only
# with -DKORVO_FUZZ=ON and clang (-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++); the
# harness and the front-end sources are compiled again with coverage, ASan and UBSan, glslang is
# linked as installed. The effect tests run the same entry point over hostile inputs. Run it:
#   ./fuzz_effect_frontend -max_total_time=60 corpus-folder/
if(KORVO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "KORVO_FUZZ=ON needs clang: configure with -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++")
  endif()
  set(korvo_effect_fuzz_flags -fsanitize=fuzzer,address,undefined -fno-omit-frame-pointer
      -fno-sanitize-recover=undefined)
  add_executable(fuzz_effect_frontend ${CMAKE_SOURCE_DIR}/tests/fuzz/effect_fuzz.cpp
    ${CMAKE_SOURCE_DIR}/src/platform/effect/frontend.cpp
    ${CMAKE_SOURCE_DIR}/src/platform/effect/evaluate.cpp
    ${CMAKE_SOURCE_DIR}/src/platform/effect/hlsl.cpp
    ${CMAKE_SOURCE_DIR}/src/platform/effect/states.cpp
    ${CMAKE_SOURCE_DIR}/src/platform/shader/parse.cpp
    ${CMAKE_SOURCE_DIR}/src/platform/shader/translate.cpp)
  target_include_directories(fuzz_effect_frontend PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  target_compile_options(fuzz_effect_frontend PRIVATE ${korvo_effect_fuzz_flags} -Wall -Wextra -Wno-unused-parameter)
  target_link_options(fuzz_effect_frontend PRIVATE ${korvo_effect_fuzz_flags})
  set_source_files_properties(${CMAKE_SOURCE_DIR}/src/platform/effect/hlsl.cpp PROPERTIES COMPILE_OPTIONS -fno-sanitize=vptr)
  target_link_libraries(fuzz_effect_frontend PRIVATE korvo_ext_glslang PkgConfig::SPIRV_CROSS_C Threads::Threads ${CMAKE_DL_LIBS})
endif()
