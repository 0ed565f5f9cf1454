korvo_module(camera DEPS core image vectors platform/gfx platform/imaging platform/math platform/input)
