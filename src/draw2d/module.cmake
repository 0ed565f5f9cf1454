korvo_module(draw2d DEPS core display platform/gfx)
