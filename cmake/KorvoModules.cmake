# korvo_module(<path> [DEPS <module paths>...] [LIBS <external targets>...] [TEST_LIBS <targets>...])
#
# Declares the engine module whose sources are <path>/*.cpp under src/ (for example "sprite" or
# "platform/gfx"). Each module becomes an OBJECT library korvo_<name> (slashes turned into
# underscores). The static library `korvo` holds the objects of every module.
#
# Tests: tests/<path>/*.cpp build one executable test_<name>, linked against the objects of the
# module and of everything it depends on (transitively), so a module's tests never wait for an
# unrelated module to compile. Tests are discovered per case and run headless.
#
# DEPS names other modules by path; LIBS names external link targets; TEST_LIBS names targets
# only the module's test program links (comparison libraries that never go into the engine).


function(korvo_target_name path out)
  string(REPLACE "/" "_" n "${path}")
  set(${out} "korvo_${n}" PARENT_SCOPE)
endfunction()

function(korvo_module path)
  cmake_parse_arguments(M "" "" "DEPS;LIBS;EXTRA_DIRS;TEST_LIBS" ${ARGN})
  korvo_target_name(${path} tgt)
  set(srcs)
  foreach(d ${path} ${M_EXTRA_DIRS})
    file(GLOB s CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${d}/*.cpp ${CMAKE_SOURCE_DIR}/src/${d}/*.c)
    list(APPEND srcs ${s})
  endforeach()
  if(NOT srcs)
    message(FATAL_ERROR "module ${path} has no sources")
  endif()
  add_library(${tgt} OBJECT ${srcs})
  target_include_directories(${tgt} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_compile_options(${tgt} PRIVATE ${KORVO_WARNINGS})
  set(deptgts)
  foreach(d ${M_DEPS})
    korvo_target_name(${d} dt)
    list(APPEND deptgts ${dt})
  endforeach()
  target_link_libraries(${tgt} PUBLIC ${M_LIBS} Threads::Threads ${CMAKE_DL_LIBS})
  set_property(GLOBAL APPEND PROPERTY KORVO_ALL_MODULES ${tgt})
  set_property(GLOBAL PROPERTY KORVO_DEPS_${tgt} ${deptgts})
  set_property(GLOBAL PROPERTY KORVO_PATH_${tgt} ${path})
  set_property(GLOBAL PROPERTY KORVO_TEST_LIBS_${tgt} ${M_TEST_LIBS})
endfunction()

# The transitive closure of a module's dependencies, the module itself included.
function(korvo_closure tgt out)
  set(seen)
  set(todo ${tgt})
  while(todo)
    list(POP_FRONT todo t)
    if(t IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${t})
    get_property(d GLOBAL PROPERTY KORVO_DEPS_${t})
    list(APPEND todo ${d})
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# korvo_test_executable(<name> <sources> MODULES <module targets>): a GoogleTest program linked
# against the objects of the given modules and their dependencies, registered with CTest.
function(korvo_test_executable name)
  cmake_parse_arguments(T "" "" "SOURCES;MODULES" ${ARGN})
  set(all)
  foreach(m ${T_MODULES})
    korvo_closure(${m} c)
    list(APPEND all ${c})
  endforeach()
  if(TARGET korvo_tests_support)
    korvo_closure(korvo_tests_support c)
    list(APPEND all ${c})
  endif()
  list(REMOVE_DUPLICATES all)
  add_executable(${name} ${T_SOURCES})
  target_compile_options(${name} PRIVATE ${KORVO_WARNINGS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${all} GTest::gtest GTest::gmock)
  target_compile_definitions(${name} PRIVATE KORVO_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    KORVO_BINARY_DIR="${CMAKE_BINARY_DIR}")
  # The headless environment is set by the test programs' own main (tests/support/main.cpp).
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    PROPERTIES TIMEOUT 300)
endfunction()

function(korvo_finish_modules)
  get_property(mods GLOBAL PROPERTY KORVO_ALL_MODULES)
  set(objs)
  foreach(m ${mods})
    list(APPEND objs $<TARGET_OBJECTS:${m}>)
  endforeach()
  # The engine: one static library with every module's objects.
  add_library(korvo STATIC ${objs})
  foreach(m ${mods})
    target_link_libraries(korvo PUBLIC $<TARGET_PROPERTY:${m},INTERFACE_LINK_LIBRARIES>)
  endforeach()
  target_include_directories(korvo PUBLIC ${CMAKE_SOURCE_DIR}/src)
  set_target_properties(korvo PROPERTIES LINKER_LANGUAGE CXX)
  # Module tests: tests/<path>/*.cpp.
  foreach(m ${mods})
    get_property(path GLOBAL PROPERTY KORVO_PATH_${m})
    if(path STREQUAL "tests_support")
      continue()
    endif()
    file(GLOB tsrcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${path}/*.cpp)
    if(tsrcs AND KORVO_TESTS)
      string(REPLACE "korvo_" "test_" tname ${m})
      korvo_test_executable(${tname} SOURCES ${tsrcs} MODULES ${m})
      get_property(testlibs GLOBAL PROPERTY KORVO_TEST_LIBS_${m})
      if(testlibs)
        target_link_libraries(${tname} PRIVATE ${testlibs})
      endif()
    endif()
  endforeach()
endfunction()
