korvo_module(memblock DEPS core bitmap image sound platform/gfx platform/os)
