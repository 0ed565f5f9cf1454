korvo_module(platform/gfx DEPS platform/math platform/shader LIBS PkgConfig::SDL2 PkgConfig::EPOXY korvo_ext_squish)
