korvo_module(platform/gfx LIBS PkgConfig::SDL2 PkgConfig::EPOXY korvo_ext_squish)
