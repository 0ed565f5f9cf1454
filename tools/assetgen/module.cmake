# The asset generator: draws the game's pictures and synthesises its sounds from code.
# `korvo-assetgen <repo>/game` rewrites game/Pics and game/Sounds (the results are committed).
# A tool, not part of the engine library.
file(GLOB korvo_assetgen_srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/assetgen/*.cpp)
add_executable(korvo-assetgen ${korvo_assetgen_srcs})
target_compile_options(korvo-assetgen PRIVATE ${KORVO_WARNINGS})
set_target_properties(korvo-assetgen PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools/assetgen)
target_link_libraries(korvo-assetgen PRIVATE PkgConfig::PNG PkgConfig::FREETYPE PkgConfig::FONTCONFIG m)

# The committed game assets: every file the game names exists, decodes and has the right layout.
file(GLOB korvo_game_assets_tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/game_assets/*.cpp)
if(korvo_game_assets_tests AND KORVO_TESTS)
  korvo_test_executable(test_game_assets SOURCES ${korvo_game_assets_tests} MODULES korvo_platform_os)
  target_link_libraries(test_game_assets PRIVATE PkgConfig::PNG)
endif()
