korvo_module(platform/shader DEPS platform/os)
