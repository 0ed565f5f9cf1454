# libFuzzer targets for the image-file readers: fuzz_imaging_<reader> for bmp, dib, tga, dds, png,
# jpeg, ico and any (the dispatching calls and the loaders). Built only with KORVO_FUZZ=ON and
# clang; include this file after korvo_finish_modules(). Run one for a minute with, for example:
#   build-fuzz/fuzz_imaging_png -max_total_time=60 -rss_limit_mb=2048 corpus-folder
if(KORVO_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND TARGET korvo_platform_imaging)
  # Coverage feedback for the readers and the conversion code they call.
  target_compile_options(korvo_platform_imaging PRIVATE -fsanitize=fuzzer-no-link)
  korvo_closure(korvo_platform_imaging korvo_imaging_fuzz_modules)
  foreach(reader Bmp Dib Tga Dds Png Jpeg Ico Any)
    string(TOLOWER ${reader} name)
    add_executable(fuzz_imaging_${name} ${CMAKE_SOURCE_DIR}/tests/fuzz/imaging_fuzz.cpp)
    target_compile_definitions(fuzz_imaging_${name} PRIVATE KORVO_FUZZ_READER=${reader})
    target_include_directories(fuzz_imaging_${name} PRIVATE ${CMAKE_SOURCE_DIR}/src)
    target_compile_options(fuzz_imaging_${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(fuzz_imaging_${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(fuzz_imaging_${name} PRIVATE ${korvo_imaging_fuzz_modules})
  endforeach()
endif()
