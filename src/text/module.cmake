korvo_module(text DEPS core platform/font)
