korvo_module(platform/audio DEPS platform/os LIBS PkgConfig::SDL2 PkgConfig::SNDFILE)
