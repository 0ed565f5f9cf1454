korvo_module(platform/font LIBS PkgConfig::FREETYPE PkgConfig::FONTCONFIG)
