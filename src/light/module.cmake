korvo_module(light DEPS core vectors platform/gfx platform/math)
