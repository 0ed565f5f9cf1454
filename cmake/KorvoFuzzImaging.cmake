# libFuzzer targets for the image-file readers: fuzz_imaging_<reader> for bmp, dib, tga, dds, png,
# jpeg, ico and any (the dispatching calls and the loaders after a decode). Built only with
# -DKORVO_FUZZ=ON and clang (-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++). Each target
# compiles the harness with the CPU-side imaging sources and the OS services again, with coverage,
# ASan and UBSan, so the rest of the build keeps its own flags. Run one for a minute:
#   ./fuzz_imaging_png -max_total_time=60 -rss_limit_mb=2048 corpus-folder/
if(KORVO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "KORVO_FUZZ=ON needs clang: configure with -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++")
  endif()
  set(korvo_imaging_fuzz_flags -fsanitize=fuzzer,address,undefined -fno-omit-frame-pointer
      -fno-sanitize-recover=undefined)
  file(GLOB korvo_imaging_fuzz_sources CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/src/platform/imaging/*.cpp ${CMAKE_SOURCE_DIR}/src/platform/os/*.cpp)
  # The device adapters need a graphics device; the readers do not.
  list(FILTER korvo_imaging_fuzz_sources EXCLUDE REGEX "/device_images\\.cpp$")
  foreach(reader Bmp Dib Tga Dds Png Jpeg Ico Any)
    string(TOLOWER ${reader} name)
    add_executable(fuzz_imaging_${name} ${CMAKE_SOURCE_DIR}/tests/fuzz/imaging_fuzz.cpp ${korvo_imaging_fuzz_sources})
    target_compile_definitions(fuzz_imaging_${name} PRIVATE KORVO_FUZZ_READER=${reader})
    target_include_directories(fuzz_imaging_${name} PRIVATE ${CMAKE_SOURCE_DIR}/src)
    target_compile_options(fuzz_imaging_${name} PRIVATE ${korvo_imaging_fuzz_flags} -Wall -Wextra -Wno-unused-parameter)
    target_link_options(fuzz_imaging_${name} PRIVATE ${korvo_imaging_fuzz_flags})
    target_link_libraries(fuzz_imaging_${name} PRIVATE PkgConfig::PNG PkgConfig::JPEG korvo_ext_squish
      Threads::Threads ${CMAKE_DL_LIBS})
  endforeach()
endif()
