korvo_module(platform/imaging DEPS platform/os platform/gfx LIBS PkgConfig::PNG PkgConfig::JPEG korvo_ext_squish)
