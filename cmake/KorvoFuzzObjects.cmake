# libFuzzer targets for the 3-D object library's readers of outside files: fuzz_model (the engine
# model format) and fuzz_xfile (X files, text and binary). Built only with -DKORVO_FUZZ=ON and
# clang (-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++). Each target compiles the harness
# with the reader's sources again, with coverage, ASan and UBSan. Seed corpora come from our own
# writers: ./fuzz_model_corpus <folder> writes them (the same files run in make test through the
# objects and mesh tests). Run one for a minute:
#   ./fuzz_model -max_total_time=60 -rss_limit_mb=2048 corpus-folder/
if(KORVO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "KORVO_FUZZ=ON needs clang: configure with -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++")
  endif()
  set(korvo_objects_fuzz_flags -fsanitize=fuzzer,address,undefined -fno-omit-frame-pointer
      -fno-sanitize-recover=undefined)
  file(GLOB korvo_fuzz_math_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/math/*.cpp)
  file(GLOB korvo_fuzz_os_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/os/*.cpp)
  file(GLOB korvo_fuzz_mesh_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/mesh/*.cpp)
  # The model reader and writer with the records they build (the records release device objects
  # through their own interfaces only, so the graphics device is not linked).
  add_executable(fuzz_model ${CMAKE_SOURCE_DIR}/tests/fuzz/model_fuzz.cpp ${CMAKE_SOURCE_DIR}/src/platform/mesh/layout.cpp
    ${CMAKE_SOURCE_DIR}/src/objects/core/model_reader.cpp ${CMAKE_SOURCE_DIR}/src/objects/core/model_writer.cpp
    ${CMAKE_SOURCE_DIR}/src/objects/core/records.cpp ${korvo_fuzz_math_sources})
  add_executable(fuzz_xfile ${CMAKE_SOURCE_DIR}/tests/fuzz/xfile_fuzz.cpp ${korvo_fuzz_mesh_sources}
    ${korvo_fuzz_math_sources} ${korvo_fuzz_os_sources})
  foreach(t fuzz_model fuzz_xfile)
    target_include_directories(${t} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
    target_compile_options(${t} PRIVATE ${korvo_objects_fuzz_flags} -Wall -Wextra -Wno-unused-parameter)
    target_link_options(${t} PRIVATE ${korvo_objects_fuzz_flags})
    target_link_libraries(${t} PRIVATE Threads::Threads ${CMAKE_DL_LIBS})
  endforeach()
endif()
