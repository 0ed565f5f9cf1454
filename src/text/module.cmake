korvo_module(text DEPS core position platform/font platform/gfx platform/math)
