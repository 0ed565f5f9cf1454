# libFuzzer targets for the parsers of outside files, built only with -DKORVO_FUZZ=ON and clang
# (configure a separate build folder with -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++).
# Each target compiles the harness and the sources it exercises again with coverage, ASan and UBSan,
# so the rest of the build keeps its own flags. Run one: ./fuzz_array_file -max_total_time=60 corpus/
if(KORVO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "KORVO_FUZZ=ON needs clang: configure with -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++")
  endif()

  set(KORVO_FUZZ_FLAGS -fsanitize=fuzzer,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)

  # korvo_fuzz_target(<name> <harness> SOURCES <engine sources...>)
  function(korvo_fuzz_target name harness)
    cmake_parse_arguments(F "" "" "SOURCES" ${ARGN})
    add_executable(${name} ${harness} ${F_SOURCES})
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
    target_compile_options(${name} PRIVATE ${KORVO_FUZZ_FLAGS} -Wall -Wextra -Wno-unused-parameter)
    target_link_options(${name} PRIVATE ${KORVO_FUZZ_FLAGS})
    target_link_libraries(${name} PRIVATE Threads::Threads ${CMAKE_DL_LIBS})
  endfunction()

  # The array-file loader with what it stands on: the core heap, the error record, the media
  # hooks and the OS services (paths, files).
  file(GLOB KORVO_FUZZ_OS_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/os/*.cpp)
  korvo_fuzz_target(fuzz_array_file ${CMAKE_SOURCE_DIR}/tests/fuzz/array_file_fuzz.cpp
    SOURCES
      ${CMAKE_SOURCE_DIR}/src/core/arrays.cpp
      ${CMAKE_SOURCE_DIR}/src/core/core_data.cpp
      ${CMAKE_SOURCE_DIR}/src/core/errors.cpp
      ${CMAKE_SOURCE_DIR}/src/core/media_hooks.cpp
      ${KORVO_FUZZ_OS_SOURCES})

  # The WAV reader and the conversion of coded formats through libsndfile (the mixer holds the
  # format helpers).
  korvo_fuzz_target(fuzz_wave ${CMAKE_SOURCE_DIR}/tests/fuzz/wave_fuzz.cpp
    SOURCES
      ${CMAKE_SOURCE_DIR}/src/platform/audio/wave.cpp
      ${CMAKE_SOURCE_DIR}/src/platform/audio/convert.cpp
      ${CMAKE_SOURCE_DIR}/src/platform/audio/mixer.cpp
      ${KORVO_FUZZ_OS_SOURCES})
  target_link_libraries(fuzz_wave PRIVATE PkgConfig::SNDFILE)

  # The MIDI structure check and FluidSynth's player behind it.
  korvo_fuzz_target(fuzz_midi ${CMAKE_SOURCE_DIR}/tests/fuzz/midi_fuzz.cpp
    SOURCES
      ${CMAKE_SOURCE_DIR}/src/platform/media/decoders.cpp
      ${KORVO_FUZZ_OS_SOURCES})
  target_link_libraries(fuzz_midi PRIVATE PkgConfig::SNDFILE PkgConfig::FLUIDSYNTH)
endif()

# The level module's readers: fuzz_level_<reader> for the zip directory and members, each
# unpacker, the IBSP parser with patch tessellation and the shader parser (see
# tests/fuzz/level_fuzz.cpp). Textures are left out: the parser sees no device and no archives.
if(KORVO_FUZZ)
  set(korvo_level_fuzz_sources
    ${CMAKE_SOURCE_DIR}/src/level/zip_archive.cpp
    ${CMAKE_SOURCE_DIR}/src/level/zip_methods.cpp
    ${CMAKE_SOURCE_DIR}/src/level/ibsp.cpp
    ${CMAKE_SOURCE_DIR}/src/level/patches.cpp
    ${CMAKE_SOURCE_DIR}/src/level/shaders.cpp
    ${CMAKE_SOURCE_DIR}/tests/fuzz/level_fuzz_textures.cpp
    ${KORVO_FUZZ_OS_SOURCES})
  foreach(reader ZipArchive Stored Shrunk Reduced Imploded Deflated Ibsp Shader)
    string(TOLOWER ${reader} name)
    korvo_fuzz_target(fuzz_level_${name} ${CMAKE_SOURCE_DIR}/tests/fuzz/level_fuzz.cpp
      SOURCES ${korvo_level_fuzz_sources})
    target_compile_definitions(fuzz_level_${name} PRIVATE KORVO_FUZZ_LEVEL=${reader})
    target_link_libraries(fuzz_level_${name} PRIVATE PkgConfig::ZLIB)
  endforeach()
endif()
