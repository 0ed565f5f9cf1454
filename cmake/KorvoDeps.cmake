# External libraries as imported targets, found once for every module.
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
pkg_check_modules(EPOXY REQUIRED IMPORTED_TARGET epoxy)
pkg_check_modules(EGL REQUIRED IMPORTED_TARGET egl)
pkg_check_modules(PNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(JPEG REQUIRED IMPORTED_TARGET libjpeg)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
pkg_check_modules(FLUIDSYNTH REQUIRED IMPORTED_TARGET fluidsynth)
pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
pkg_check_modules(ENET REQUIRED IMPORTED_TARGET libenet)
# Video clips and the music decoder of last resort: FFmpeg's demuxers, decoders and converters.
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libswscale libswresample libavutil)
find_package(meshoptimizer 0.18 REQUIRED CONFIG)
find_library(SQUISH_LIBRARY NAMES squish REQUIRED)
find_path(SQUISH_INCLUDE_DIR squish.h REQUIRED)
add_library(korvo_ext_squish INTERFACE)
target_link_libraries(korvo_ext_squish INTERFACE ${SQUISH_LIBRARY})
target_include_directories(korvo_ext_squish INTERFACE ${SQUISH_INCLUDE_DIR})
# The effect compiler: glslang's HLSL front end (static libraries, with the SPIR-V optimiser it
# legalises HLSL with) and SPIRV-Cross's shared C library (its static one lacks symbols it needs).
set(korvo_glslang_libs)
foreach(l SPIRV glslang-default-resource-limits glslang MachineIndependent OSDependent HLSL OGLCompiler
          GenericCodeGen SPIRV-Tools-opt SPIRV-Tools)
  find_library(KORVO_LIB_${l} NAMES ${l} REQUIRED)
  list(APPEND korvo_glslang_libs ${KORVO_LIB_${l}})
endforeach()
add_library(korvo_ext_glslang INTERFACE)
target_link_libraries(korvo_ext_glslang INTERFACE "$<LINK_GROUP:RESCAN,${korvo_glslang_libs}>" Threads::Threads)
pkg_check_modules(SPIRV_CROSS_C REQUIRED IMPORTED_TARGET spirv-cross-c-shared)

# assimp, the independent model reader the converter tests and benchmark compare with (never
# linked into the engine). Without it those comparisons are skipped.
pkg_check_modules(ASSIMP QUIET IMPORTED_TARGET assimp)
add_library(korvo_test_assimp INTERFACE)
if(ASSIMP_FOUND)
  target_link_libraries(korvo_test_assimp INTERFACE PkgConfig::ASSIMP)
  target_compile_definitions(korvo_test_assimp INTERFACE KORVO_HAVE_ASSIMP=1)
endif()
