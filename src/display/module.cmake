korvo_module(display DEPS core platform/gfx platform/window platform/os)
