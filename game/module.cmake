# The arithmetic arcade game: a program on the engine library. Built into <build>/game/.
file(GLOB korvo_game_srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/game/*.cpp)
add_executable(arithmetic-arcade ${korvo_game_srcs})
target_link_libraries(arithmetic-arcade PRIVATE korvo)
target_compile_options(arithmetic-arcade PRIVATE ${KORVO_WARNINGS})
set_target_properties(arithmetic-arcade PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/game)
