# Fuzz targets of the image-file readers (see cmake/KorvoFuzz.cmake): fuzz_imaging_<reader> for
# bmp, dib, tga, dds, png, jpeg, ico and any (the dispatching calls and the loaders after a
# decode), with the CPU-side imaging sources and the OS services.
file(GLOB korvo_imaging_fuzz_sources CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/src/platform/imaging/*.cpp ${CMAKE_SOURCE_DIR}/src/platform/os/*.cpp)
# The device adapters need a graphics device; the readers do not.
list(FILTER korvo_imaging_fuzz_sources EXCLUDE REGEX "/device_images\\.cpp$")
set(korvo_imaging_fuzz_targets)
foreach(reader Bmp Dib Tga Dds Png Jpeg Ico Any)
  string(TOLOWER ${reader} name)
  list(APPEND korvo_imaging_fuzz_targets fuzz_imaging_${name}:KORVO_FUZZ_READER=${reader})
endforeach()
korvo_fuzz_group(imaging HARNESS ${CMAKE_SOURCE_DIR}/tests/fuzz/imaging_fuzz.cpp
  TARGETS ${korvo_imaging_fuzz_targets}
  SOURCES ${korvo_imaging_fuzz_sources}
  LIBS PkgConfig::PNG PkgConfig::JPEG korvo_ext_squish)
