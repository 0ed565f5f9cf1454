# `cmake --install`: the engine library, its public headers, a CMake package (Korvo::korvo) and a
# pkg-config file, for programs built outside this tree.
#
# Public headers are picked by rule, never by a list: every header at the top of an engine module's
# folder that is not a *_internal.h, and every header those include, followed to the end. Headers
# in a module's sub-folders, and those of the platform services (which are no program's interface),
# are installed only where a public header includes them. A public header that includes a private
# one stops the configure: an installed program could not compile it.
# They install under include/korvo/ with their paths below src/ ("sprite/sprite.h"), so the
# engine's own include lines work unchanged; korvo/korvo.h includes every module's headers.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# Adds the headers `header` includes (quoted, relative to src/) to the list named by `out`,
# transitively. `seen` is the name of the list of headers already visited.
function(korvo_header_closure header seen)
  if(header IN_LIST ${seen})
    return()
  endif()
  set(visited ${${seen}} ${header})
  file(STRINGS ${CMAKE_SOURCE_DIR}/src/${header} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line ${lines})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" inc "${line}")
    if(inc MATCHES "_internal\\.h$")
      message(FATAL_ERROR "public header ${header} includes the private header ${inc}")
    endif()
    if(NOT EXISTS ${CMAKE_SOURCE_DIR}/src/${inc})
      message(FATAL_ERROR "public header ${header} includes ${inc}, which is not a header under src/")
    endif()
    korvo_header_closure(${inc} visited)
  endforeach()
  set(${seen} ${visited} PARENT_SCOPE)
endfunction()

# The public headers of one module path (relative to src/), without their includes.
function(korvo_module_headers path out)
  file(GLOB hs RELATIVE ${CMAKE_SOURCE_DIR}/src CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${path}/*.h)
  list(FILTER hs EXCLUDE REGEX "_internal\\.h$")
  list(SORT hs)
  set(${out} ${hs} PARENT_SCOPE)
endfunction()

function(korvo_install)
  get_property(mods GLOBAL PROPERTY KORVO_ALL_MODULES)
  set(public)
  set(umbrella)
  foreach(m ${mods})
    get_property(path GLOBAL PROPERTY KORVO_PATH_${m})
    if(path MATCHES "^platform/")
      continue()
    endif()
    korvo_module_headers(${path} hs)
    foreach(h ${hs})
      korvo_header_closure(${h} public)
    endforeach()
    list(APPEND umbrella ${hs})
  endforeach()
  list(REMOVE_DUPLICATES public)
  list(SORT public)
  foreach(h ${public})
    get_filename_component(dir ${h} DIRECTORY)
    install(FILES ${CMAKE_SOURCE_DIR}/src/${h} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/korvo/${dir})
  endforeach()
  set_property(GLOBAL PROPERTY KORVO_PUBLIC_HEADERS ${public})

  set(text "// Every module of the Korvo engine: the commands a program calls, by module.\n#pragma once\n\n")
  foreach(h ${umbrella})
    string(APPEND text "#include \"${h}\"\n")
  endforeach()
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/korvo/korvo.h CONTENT "${text}")
  install(FILES ${CMAKE_BINARY_DIR}/korvo/korvo.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/korvo)

  install(TARGETS korvo ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})

  # What the library needs at link time, for the package files: pkg-config modules, libraries
  # found by name (in the order the linker must meet them) and the sanitizer flags of a
  # sanitizer build.
  set(KORVO_PC_REQUIRES
      "sdl2 x11 epoxy egl libpng libjpeg freetype2 fontconfig sndfile fluidsynth libavformat libavcodec libswscale libswresample libavutil zlib libenet spirv-cross-c-shared")
  set(KORVO_GLSLANG_NAMES
      "SPIRV;glslang-default-resource-limits;glslang;MachineIndependent;OSDependent;HLSL;OGLCompiler;GenericCodeGen;SPIRV-Tools-opt;SPIRV-Tools")
  set(KORVO_LINK_OPTIONS "")
  if(KORVO_SANITIZE)
    set(KORVO_LINK_OPTIONS "-fsanitize=address,undefined")
  endif()
  set(glslang_flags)
  foreach(l ${KORVO_GLSLANG_NAMES})
    string(APPEND glslang_flags " -l${l}")
  endforeach()
  set(KORVO_PC_LIBS "-Wl,--start-group${glslang_flags} -Wl,--end-group -lmeshoptimizer -lsquish -pthread -ldl")
  if(KORVO_SANITIZE)
    string(PREPEND KORVO_PC_LIBS "${KORVO_LINK_OPTIONS} ")
  endif()

  set(cmakedir ${CMAKE_INSTALL_LIBDIR}/cmake/Korvo)
  configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/KorvoConfig.cmake.in
    ${CMAKE_BINARY_DIR}/package/KorvoConfig.cmake INSTALL_DESTINATION ${cmakedir}
    PATH_VARS CMAKE_INSTALL_INCLUDEDIR CMAKE_INSTALL_LIBDIR)
  write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/KorvoConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
  install(FILES ${CMAKE_BINARY_DIR}/package/KorvoConfig.cmake ${CMAKE_BINARY_DIR}/package/KorvoConfigVersion.cmake
    DESTINATION ${cmakedir})
  # The .pc file finds the prefix from where it lies, so the install can move.
  file(RELATIVE_PATH KORVO_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/korvo.pc.in ${CMAKE_BINARY_DIR}/package/korvo.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/package/korvo.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endfunction()
