korvo_module(text DEPS core platform/font platform/gfx platform/math)
