korvo_module(platform/window DEPS platform/os LIBS PkgConfig::SDL2 PkgConfig::PNG)
