korvo_module(platform/media DEPS platform/audio platform/gfx platform/os LIBS PkgConfig::SNDFILE PkgConfig::FLUIDSYNTH PkgConfig::FFMPEG)
