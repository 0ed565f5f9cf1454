# libFuzzer targets for the shader service: fuzz_shader_assembler feeds text to the assembler
# (and what it accepts to the validator and the translator), fuzz_shader_translator feeds token
# streams to the validator and the translator. Built only with -DKORVO_FUZZ=ON and clang
# (-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++); each target compiles the harness with
# the shader and OS sources again, with coverage, ASan and UBSan. Run one for a minute:
#   ./fuzz_shader_translator -max_total_time=60 corpus-folder/
if(KORVO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "KORVO_FUZZ=ON needs clang: configure with -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++")
  endif()
  set(korvo_shader_fuzz_flags -fsanitize=fuzzer,address,undefined -fno-omit-frame-pointer
      -fno-sanitize-recover=undefined)
  file(GLOB korvo_shader_fuzz_sources CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/src/platform/shader/*.cpp ${CMAKE_SOURCE_DIR}/src/platform/os/*.cpp)
  foreach(kind Assembler Translator)
    string(TOLOWER ${kind} name)
    add_executable(fuzz_shader_${name} ${CMAKE_SOURCE_DIR}/tests/fuzz/shader_fuzz.cpp ${korvo_shader_fuzz_sources})
    target_compile_definitions(fuzz_shader_${name} PRIVATE KORVO_FUZZ_SHADER_${kind}=1)
    target_include_directories(fuzz_shader_${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
    target_compile_options(fuzz_shader_${name} PRIVATE ${korvo_shader_fuzz_flags} -Wall -Wextra -Wno-unused-parameter)
    target_link_options(fuzz_shader_${name} PRIVATE ${korvo_shader_fuzz_flags})
    target_link_libraries(fuzz_shader_${name} PRIVATE Threads::Threads ${CMAKE_DL_LIBS})
  endforeach()
endif()
