# Fuzz target of the effect front end (see cmake/KorvoFuzz.cmake): fuzz_effect_frontend feeds
# effect text to the blanking for the HLSL compiler and to the parser (the effect's preprocessor
# included); the effect tests run the same entry point over hostile inputs. The front end checks
# profiles and entry wrappers with the shader service (whose includes go through the OS paths);
# glslang is linked as installed.
file(GLOB korvo_effect_fuzz_shader_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/shader/*.cpp)
korvo_fuzz_group(effect_frontend HARNESS ${CMAKE_SOURCE_DIR}/tests/fuzz/effect_fuzz.cpp
  TARGETS fuzz_effect_frontend
  SOURCES
    ${CMAKE_SOURCE_DIR}/src/platform/effect/frontend.cpp
    ${CMAKE_SOURCE_DIR}/src/platform/effect/evaluate.cpp
    ${CMAKE_SOURCE_DIR}/src/platform/effect/preprocessor.cpp
    ${CMAKE_SOURCE_DIR}/src/platform/effect/hlsl.cpp
    ${CMAKE_SOURCE_DIR}/src/platform/effect/leniency.cpp
    ${CMAKE_SOURCE_DIR}/src/platform/effect/spirv.cpp
    ${CMAKE_SOURCE_DIR}/src/platform/effect/states.cpp
    ${korvo_effect_fuzz_shader_sources}
    ${KORVO_FUZZ_OS_SOURCES}
  LIBS korvo_ext_glslang PkgConfig::SPIRV_CROSS_C)
