# The level generator: a library that writes IBSP levels, pictures and .pk3 archives from a small
# description (used by the level tests, benchmarks and fuzz corpus), and `korvo-levelgen`, the
# command that writes one generated level as a .pk3. A tool, not part of the engine library.
add_library(korvo_levelgen STATIC
  ${CMAKE_SOURCE_DIR}/tools/levelgen/level_writer.cpp
  ${CMAKE_SOURCE_DIR}/tools/levelgen/archive_writer.cpp)
target_include_directories(korvo_levelgen PUBLIC ${CMAKE_SOURCE_DIR}/tools)
target_compile_options(korvo_levelgen PRIVATE ${KORVO_WARNINGS})
target_link_libraries(korvo_levelgen PUBLIC PkgConfig::ZLIB PkgConfig::JPEG)

add_executable(korvo-levelgen ${CMAKE_SOURCE_DIR}/tools/levelgen/main.cpp)
target_compile_options(korvo-levelgen PRIVATE ${KORVO_WARNINGS})
set_target_properties(korvo-levelgen PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools/levelgen)
target_link_libraries(korvo-levelgen PRIVATE korvo_levelgen)

# The level module's tests build their fixtures with the generator.
if(TARGET test_level)
  target_link_libraries(test_level PRIVATE korvo_levelgen)
endif()
if(TARGET test_level)
  add_dependencies(test_level korvo-levelgen)
endif()
