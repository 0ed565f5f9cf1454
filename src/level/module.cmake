korvo_module(level DEPS core platform/gfx platform/imaging platform/os LIBS PkgConfig::ZLIB)
