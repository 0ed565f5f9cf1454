korvo_module(platform/math)
