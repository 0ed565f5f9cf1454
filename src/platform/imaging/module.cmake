korvo_module(platform/imaging DEPS platform/os LIBS PkgConfig::PNG PkgConfig::JPEG korvo_ext_squish)
