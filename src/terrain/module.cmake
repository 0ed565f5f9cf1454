korvo_module(terrain DEPS core position image vectors camera platform/gfx platform/math platform/os)
