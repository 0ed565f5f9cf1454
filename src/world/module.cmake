korvo_module(world DEPS core objects camera platform/math platform/gfx platform/imaging platform/os)
