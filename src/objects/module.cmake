korvo_module(objects DEPS core display image camera vectors memblock platform/gfx platform/imaging platform/math platform/mesh platform/os)
