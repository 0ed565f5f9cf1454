# Benchmarks: bench/<name>.cpp programs built with korvo_bench(), each linked against the objects
# of the modules it names (and their dependencies), like the module tests.
#
# korvo_bench(<name> SOURCES <files>... MODULES <module paths>... [LIBS <targets>...])

function(korvo_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;MODULES;LIBS" ${ARGN})
  if(NOT TARGET benchmark::benchmark)
    message(STATUS "Google Benchmark not found: ${name} is not built")
    return()
  endif()
  set(all)
  foreach(m ${B_MODULES})
    korvo_target_name(${m} t)
    korvo_closure(${t} c)
    list(APPEND all ${c})
  endforeach()
  list(REMOVE_DUPLICATES all)
  add_executable(${name} ${B_SOURCES})
  target_compile_options(${name} PRIVATE ${KORVO_WARNINGS})
  # tests/ for the header-only test wrappers some benchmarks reuse (support/forwarding_device.h).
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${all} ${B_LIBS} benchmark::benchmark)
  # `make bench` runs every build/bench/bench_* program.
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

korvo_bench(bench_gfx_draws SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_gfx_draws.cpp MODULES platform/gfx)
korvo_bench(bench_shaders SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_shaders.cpp MODULES platform/gfx)
korvo_bench(bench_audio_mix SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_audio_mix.cpp MODULES platform/audio)
korvo_bench(bench_sprites SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_sprites.cpp MODULES sprite)
# The comparison program: the same sprite workloads through SDL2's own 2-D renderer.
add_executable(sdl_renderer_sprites ${CMAKE_CURRENT_LIST_DIR}/sdl_renderer_sprites.cpp)
target_compile_options(sdl_renderer_sprites PRIVATE ${KORVO_WARNINGS})
target_link_libraries(sdl_renderer_sprites PRIVATE PkgConfig::SDL2)
set_target_properties(sdl_renderer_sprites PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
korvo_bench(bench_game_frame SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_game_frame.cpp
  MODULES startup display image sprite sound input system LIBS korvo_game)
# The game's first seconds at idle, frame by frame (a plain program: make bench leaves it out).
korvo_bench(game_first_seconds SOURCES ${CMAKE_CURRENT_LIST_DIR}/game_first_seconds.cpp
  MODULES startup display image sprite sound input system LIBS korvo_game)
korvo_bench(bench_draw2d SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_draw2d.cpp MODULES draw2d)
# JPEG decoding and texture loads beside libjpeg-turbo called directly.
korvo_bench(bench_imaging SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_imaging.cpp MODULES platform/imaging image
  LIBS PkgConfig::JPEG PkgConfig::SDL2)
if(TARGET bench_imaging)
  target_compile_definitions(bench_imaging PRIVATE KORVO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
endif()
korvo_bench(bench_cameras SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_cameras.cpp MODULES camera vectors image)
# The mixer beside OpenAL Soft, rendering the same voices into memory through its loopback device.
pkg_check_modules(OPENAL QUIET IMPORTED_TARGET openal)
if(OPENAL_FOUND)
  korvo_bench(bench_audio_vs_openal SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_audio_vs_openal.cpp
    MODULES platform/audio LIBS PkgConfig::OPENAL)
else()
  message(STATUS "OpenAL Soft not found: bench_audio_vs_openal is not built")
endif()
# The comparison program with a single-threaded software renderer: the same sprite workloads
# through Irrlicht's software drivers (Debian libirrlicht-dev), built when that is installed.
find_path(IRRLICHT_INCLUDE_DIR irrlicht/irrlicht.h)
find_library(IRRLICHT_LIBRARY Irrlicht)
if(IRRLICHT_INCLUDE_DIR AND IRRLICHT_LIBRARY)
  add_executable(irrlicht_software_sprites ${CMAKE_CURRENT_LIST_DIR}/irrlicht_software_sprites.cpp)
  target_compile_options(irrlicht_software_sprites PRIVATE ${KORVO_WARNINGS})
  target_include_directories(irrlicht_software_sprites SYSTEM PRIVATE ${IRRLICHT_INCLUDE_DIR})
  target_link_libraries(irrlicht_software_sprites PRIVATE ${IRRLICHT_LIBRARY})
  # Its headers name constructors in a form C++20 no longer takes.
  set_target_properties(irrlicht_software_sprites PROPERTIES CXX_STANDARD 17)
  set_target_properties(irrlicht_software_sprites PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  # The level benchmark's peer: the same .pk3 through Irrlicht's Quake 3 loader and OpenGL driver.
  add_executable(irrlicht_level ${CMAKE_CURRENT_LIST_DIR}/irrlicht_level.cpp)
  target_compile_options(irrlicht_level PRIVATE ${KORVO_WARNINGS})
  target_include_directories(irrlicht_level SYSTEM PRIVATE ${IRRLICHT_INCLUDE_DIR})
  target_link_libraries(irrlicht_level PRIVATE ${IRRLICHT_LIBRARY} ${CMAKE_DL_LIBS})
  set_target_properties(irrlicht_level PROPERTIES CXX_STANDARD 17)
  set_target_properties(irrlicht_level PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  # bench_object_draw's peer: the same moving objects as Irrlicht scene nodes through its OpenGL driver.
  add_executable(irrlicht_objects ${CMAKE_CURRENT_LIST_DIR}/irrlicht_objects.cpp)
  target_compile_options(irrlicht_objects PRIVATE ${KORVO_WARNINGS})
  target_include_directories(irrlicht_objects SYSTEM PRIVATE ${IRRLICHT_INCLUDE_DIR})
  target_link_libraries(irrlicht_objects PRIVATE ${IRRLICHT_LIBRARY} PkgConfig::EPOXY)
  set_target_properties(irrlicht_objects PROPERTIES CXX_STANDARD 17)
  set_target_properties(irrlicht_objects PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
else()
  message(STATUS "Irrlicht not found: irrlicht_software_sprites is not built")
endif()
korvo_bench(bench_objects SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_objects.cpp MODULES objects)
korvo_bench(bench_file_memblock SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_file_memblock.cpp MODULES file memblock)
# FTP gets and puts against the pyftpdlib test server beside the curl program, the piecewise
# step, and one collection of the system information.
korvo_bench(bench_ftp SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_ftp.cpp MODULES ftp sysinfo)
if(TARGET bench_ftp)
  target_compile_definitions(bench_ftp PRIVATE KORVO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
endif()
# A terrain grid of 256 x 256 tiles drawn through the module and by a bare device loop, its update
# and ground-height queries.
korvo_bench(bench_terrain SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_terrain.cpp MODULES terrain light)
# The level module's zip unpackers, archive reads and IBSP parse over generated data, LoadWorld of a
# 20 000-face .pk3, its frames from inside and outside, and sweeps (bench/level_vs_irrlicht.sh runs
# it beside irrlicht_level under Xvfb).
korvo_bench(bench_level SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_level.cpp
  ${CMAKE_SOURCE_DIR}/tests/level/legacy_encoders.cpp MODULES level LIBS korvo_levelgen)
# Multiplayer messages between programs on the loopback (the program starts copies of itself).
korvo_bench(bench_net SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_net.cpp MODULES multiplayer)
# CSG of two 10 000-triangle spheres through the BSP compiler, each type, with its phases.
korvo_bench(bench_csg SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_csg.cpp MODULES world)
# Object collision: pair tests against all objects beside plain all-pairs loops, rays against a
# 100 000-triangle object beside a flat triangle loop, ellipsoid sweeps over 1000 triangles.
korvo_bench(bench_collision SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_collision.cpp MODULES objects)
korvo_bench(bench_object_commands SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_object_commands.cpp MODULES objects)
# Cold loads of the effect files in game/media.
korvo_bench(bench_effects SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_effects.cpp MODULES platform/effect)
if(TARGET bench_effects)
  target_compile_definitions(bench_effects PRIVATE KORVO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
endif()
# 1000 objects of 500 triangles through the object hooks beside a bare device loop.
korvo_bench(bench_object_draw SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_object_draw.cpp MODULES objects)
# The bare OpenGL 3.3 loop beside it: the same moving objects, one program, a matrix and a draw each.
add_executable(gl_object_loop ${CMAKE_CURRENT_LIST_DIR}/gl_object_loop.cpp)
target_compile_options(gl_object_loop PRIVATE ${KORVO_WARNINGS})
target_link_libraries(gl_object_loop PRIVATE PkgConfig::SDL2 PkgConfig::EPOXY)
set_target_properties(gl_object_loop PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
# Five particle fountains and a snowstorm drawn through the particle hook, beside a plain OpenGL
# loop (gl_sprite_loop.cpp) drawing the same points and quads from a buffer refilled each frame.
korvo_bench(bench_particles
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_particles.cpp ${CMAKE_CURRENT_LIST_DIR}/gl_sprite_loop.cpp
  MODULES particles camera vectors image LIBS PkgConfig::SDL2 PkgConfig::EPOXY)
# The model converters on models of about 50 000 triangles a format (made by the converter tests'
# writers) and on real files (the Debian packages of assimp's test models and of OpenArena, the
# characters unpacked by the level module's zip reader), beside assimp (tests and benchmarks only)
# reading the same files.
korvo_bench(bench_converters SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_converters.cpp MODULES converters level
  LIBS korvo_test_assimp PkgConfig::SDL2)
if(TARGET bench_converters)
  target_include_directories(bench_converters PRIVATE ${CMAKE_SOURCE_DIR}/tests)
endif()
# CPU skinning of 10 000 vertices with 4 weights each per frame beside flat loops of the same
# arithmetic.
korvo_bench(bench_skinning SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_skinning.cpp MODULES objects)
# The mesh builders, the reduced mesh, voxel boxes and shadow volumes with their extrusion.
korvo_bench(bench_mesh_builders SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_mesh_builders.cpp MODULES objects)
# The object library's effects: 1000 meshes with bump.fx beside the fixed function, the per-draw
# effect work, a 60-bone palette, cold loads through the effect class, the tangent mender.
korvo_bench(bench_object_effects SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_object_effects.cpp MODULES objects)
if(TARGET bench_object_effects)
  target_compile_definitions(bench_object_effects PRIVATE KORVO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
endif()
# The static universe: build time and peak memory for 204 800 triangles, the portal walk along a
# camera path, and light-mapping lumels with four shadow-casting lights.
korvo_bench(bench_universe SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_universe.cpp MODULES world)
# Clip playback into an image and as a sprite on the real clock (makes its clip with ffmpeg).
korvo_bench(bench_video SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_video.cpp MODULES video image sprite sound)
