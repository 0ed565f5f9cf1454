korvo_module(platform/window DEPS platform/os platform/imaging LIBS PkgConfig::SDL2 PkgConfig::X11)
