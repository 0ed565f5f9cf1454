korvo_module(bitmap DEPS core display platform/gfx platform/imaging platform/os)
