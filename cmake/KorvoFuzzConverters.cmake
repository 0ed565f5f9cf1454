# Fuzz targets of the model converters' readers below the device check (see
# cmake/KorvoFuzz.cmake): fuzz_x_text, fuzz_x_binary, fuzz_3ds, fuzz_md2, fuzz_md3_part and
# fuzz_mdl. The converters and the X reader are compiled with coverage; the rest comes from the
# engine library. Seed corpora come from our own writers: test_converters writes them when
# KORVO_WRITE_CORPUS names a folder (the same files run in make test through the converter tests).
file(GLOB korvo_fuzz_converter_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/converters/*.cpp
  ${CMAKE_SOURCE_DIR}/src/platform/mesh/*.cpp)
set(korvo_converter_fuzz_targets)
set(index 0)
foreach(r x_text x_binary 3ds md2 md3_part mdl)
  list(APPEND korvo_converter_fuzz_targets fuzz_${r}:KORVO_FUZZ_READER=${index})
  math(EXPR index "${index} + 1")
endforeach()
korvo_fuzz_group(converters HARNESS ${CMAKE_SOURCE_DIR}/tests/fuzz/converters_fuzz.cpp
  TARGETS ${korvo_converter_fuzz_targets}
  SOURCES ${korvo_fuzz_converter_sources}
  LIBS korvo)
