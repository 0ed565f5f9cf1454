korvo_module(position DEPS core platform/math)
