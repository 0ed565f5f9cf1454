korvo_module(platform/mesh DEPS platform/gfx platform/math platform/os LIBS meshoptimizer::meshoptimizer)
