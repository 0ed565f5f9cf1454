# Fuzz targets of readers that only whole parts of the engine reach (see cmake/KorvoFuzz.cmake):
# - fuzz_level_pk3: a level loaded from a whole ".pk3" (archive, shader scripts, IBSP, patches and
#   the texture lookups together, without a display), the level module compiled with coverage;
# - fuzz_ftp: the FTP client's replies and listings from a fake hostile server inside the target,
#   over loopback sockets only, the client compiled with coverage;
# - fuzz_memblock: memory-block conversions into images, bitmaps, sounds and meshes on the
#   engine started headless, the memblock module and the receiving modules' setters (images,
#   bitmaps, sounds, the object library's mesh tables) compiled with coverage;
# - fuzz_effect_device: effects created from .fx text on the headless engine's device, the
#   effect runtime and front end compiled with coverage.
file(GLOB korvo_fuzz_level_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/level/*.cpp)
korvo_fuzz_group(level_pk3 HARNESS ${CMAKE_SOURCE_DIR}/tests/fuzz/level_pk3_fuzz.cpp
  TARGETS fuzz_level_pk3
  SOURCES ${korvo_fuzz_level_sources}
  LIBS korvo)

file(GLOB korvo_fuzz_ftp_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/ftp/*.cpp)
korvo_fuzz_group(ftp HARNESS ${CMAKE_SOURCE_DIR}/tests/fuzz/ftp_fuzz.cpp
  TARGETS fuzz_ftp
  SOURCES ${korvo_fuzz_ftp_sources} ${KORVO_FUZZ_OS_SOURCES})

korvo_fuzz_group(memblock HARNESS ${CMAKE_SOURCE_DIR}/tests/fuzz/memblock_fuzz.cpp
  TARGETS fuzz_memblock
  SOURCES
    ${CMAKE_SOURCE_DIR}/src/memblock/memblock.cpp
    ${CMAKE_SOURCE_DIR}/src/image/pixels.cpp
    ${CMAKE_SOURCE_DIR}/src/bitmap/data.cpp
    ${CMAKE_SOURCE_DIR}/src/sound/recording.cpp
    ${CMAKE_SOURCE_DIR}/src/objects/core/tables.cpp
  LIBS korvo)

file(GLOB korvo_fuzz_effect_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/effect/*.cpp)
korvo_fuzz_group(effect_device HARNESS ${CMAKE_SOURCE_DIR}/tests/fuzz/effect_device_fuzz.cpp
  TARGETS fuzz_effect_device
  SOURCES ${korvo_fuzz_effect_sources}
  LIBS korvo)
