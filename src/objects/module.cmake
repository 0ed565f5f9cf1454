korvo_module(objects DEPS core display image camera vectors platform/gfx platform/imaging platform/math platform/mesh platform/os)
