korvo_module(platform/media DEPS platform/audio platform/os LIBS PkgConfig::SNDFILE PkgConfig::FLUIDSYNTH)
