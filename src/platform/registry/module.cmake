korvo_module(platform/registry DEPS platform/os)
