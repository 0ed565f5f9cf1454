korvo_module(particles DEPS core position image vectors camera platform/gfx platform/math platform/os)
