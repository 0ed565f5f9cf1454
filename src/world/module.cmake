korvo_module(world DEPS platform/math)
