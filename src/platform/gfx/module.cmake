korvo_module(platform/gfx DEPS platform/math LIBS PkgConfig::SDL2 PkgConfig::EPOXY korvo_ext_squish)
