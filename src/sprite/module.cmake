korvo_module(sprite DEPS core image platform/gfx platform/os)
