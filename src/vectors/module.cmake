korvo_module(vectors DEPS core platform/math platform/gfx)
