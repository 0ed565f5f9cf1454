korvo_module(platform/input DEPS platform/os platform/window LIBS PkgConfig::SDL2)
