korvo_module(world DEPS core objects platform/math)
