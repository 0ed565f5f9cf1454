korvo_module(platform/os)
