korvo_module(platform/effect DEPS platform/gfx platform/shader platform/os LIBS korvo_ext_glslang PkgConfig::SPIRV_CROSS_C)
# glslang is built without RTTI: UBSan's vptr check cannot see its classes' type information.
if(KORVO_SANITIZE)
  set_source_files_properties(${CMAKE_SOURCE_DIR}/src/platform/effect/hlsl.cpp
    ${CMAKE_SOURCE_DIR}/src/platform/effect/spirv.cpp TARGET_DIRECTORY korvo_platform_effect
    PROPERTIES COMPILE_OPTIONS -fno-sanitize=vptr)
endif()
