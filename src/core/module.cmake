korvo_module(core DEPS platform/os platform/window platform/math)
