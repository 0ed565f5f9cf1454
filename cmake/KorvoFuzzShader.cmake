# Fuzz targets of the shader service (see cmake/KorvoFuzz.cmake): fuzz_shader_assembler feeds
# text to the assembler (and what it accepts to the validator and the translator),
# fuzz_shader_translator feeds token streams to the validator and the translator.
file(GLOB korvo_shader_fuzz_sources CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/src/platform/shader/*.cpp ${CMAKE_SOURCE_DIR}/src/platform/os/*.cpp)
korvo_fuzz_group(shader HARNESS ${CMAKE_SOURCE_DIR}/tests/fuzz/shader_fuzz.cpp
  TARGETS fuzz_shader_assembler:KORVO_FUZZ_SHADER_ASSEMBLER=1 fuzz_shader_translator:KORVO_FUZZ_SHADER_TRANSLATOR=1
  SOURCES ${korvo_shader_fuzz_sources})
