# The arithmetic arcade game: its logic as the library korvo_game (what the tests and benchmarks
# link), the program arithmetic-arcade built into <build>/game/, and its tests tests/game/.
file(GLOB korvo_game_srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/game/*.cpp)
list(REMOVE_ITEM korvo_game_srcs ${CMAKE_SOURCE_DIR}/game/main.cpp)
# The library leaves the engine out: each program links the engine its own way (the whole `korvo`
# library, or the objects of the modules the game calls).
add_library(korvo_game OBJECT ${korvo_game_srcs})
target_include_directories(korvo_game PUBLIC ${CMAKE_SOURCE_DIR}/game ${CMAKE_SOURCE_DIR}/src)
target_compile_options(korvo_game PRIVATE ${KORVO_WARNINGS})
# The folder the game runs in (its Pics and Sounds), for the tests and benchmarks that play it.
target_compile_definitions(korvo_game INTERFACE KORVO_GAME_FOLDER="${CMAKE_SOURCE_DIR}/game")

add_executable(arithmetic-arcade ${CMAKE_SOURCE_DIR}/game/main.cpp)
target_link_libraries(arithmetic-arcade PRIVATE korvo_game korvo)
target_compile_options(arithmetic-arcade PRIVATE ${KORVO_WARNINGS})
set_target_properties(arithmetic-arcade PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/game)

# The engine modules the game calls, with the start-up that wires them.
set(KORVO_GAME_MODULES korvo_startup korvo_display korvo_image korvo_sprite korvo_sound korvo_input
    korvo_system)
file(GLOB korvo_game_tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/game/*.cpp)
if(korvo_game_tests AND KORVO_TESTS)
  korvo_test_executable(test_game SOURCES ${korvo_game_tests} MODULES ${KORVO_GAME_MODULES})
  target_link_libraries(test_game PRIVATE korvo_game)
  target_include_directories(test_game PRIVATE ${CMAKE_SOURCE_DIR}/game)
  # Some tests run the program itself.
  target_compile_definitions(test_game PRIVATE KORVO_GAME_PROGRAM="$<TARGET_FILE:arithmetic-arcade>")
  add_dependencies(test_game arithmetic-arcade)
endif()
