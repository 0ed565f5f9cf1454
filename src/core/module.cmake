korvo_module(core DEPS platform/os platform/window)
