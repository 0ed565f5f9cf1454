korvo_module(level DEPS core camera objects platform/gfx platform/imaging platform/math platform/os LIBS PkgConfig::ZLIB)
