korvo_module(image DEPS core platform/gfx platform/imaging platform/window)
