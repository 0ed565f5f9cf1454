# Fuzz targets of the 3-D object library's readers of outside files (see cmake/KorvoFuzz.cmake):
# fuzz_model (the engine model format: read, written again, destroyed) and fuzz_xfile (X files,
# text and binary, every mesh built, placed and merged). The readers' sources are the ones
# compiled with coverage; what they call beyond them (texture slots, vertex layouts, the device's
# format tables) comes from the engine library. Seed corpora come from our own writers: the
# objects and mesh tests write them when KORVO_WRITE_CORPUS names a folder.
file(GLOB korvo_fuzz_math_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/math/*.cpp)
korvo_fuzz_group(model HARNESS ${CMAKE_SOURCE_DIR}/tests/fuzz/model_fuzz.cpp
  TARGETS fuzz_model
  SOURCES
    ${CMAKE_SOURCE_DIR}/src/objects/core/model_reader.cpp
    ${CMAKE_SOURCE_DIR}/src/objects/core/model_writer.cpp
    ${CMAKE_SOURCE_DIR}/src/objects/core/records.cpp
  LIBS korvo)
file(GLOB korvo_fuzz_mesh_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/mesh/*.cpp)
korvo_fuzz_group(xfile HARNESS ${CMAKE_SOURCE_DIR}/tests/fuzz/xfile_fuzz.cpp
  TARGETS fuzz_xfile
  SOURCES ${korvo_fuzz_mesh_sources} ${korvo_fuzz_math_sources}
  LIBS korvo)
