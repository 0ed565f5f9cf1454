korvo_module(platform/net LIBS PkgConfig::ENET)
