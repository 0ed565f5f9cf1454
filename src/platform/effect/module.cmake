korvo_module(platform/effect DEPS platform/gfx platform/shader platform/os LIBS korvo_ext_glslang PkgConfig::SPIRV_CROSS_C)
