korvo_module(objects DEPS core display image camera vectors memblock platform/gfx platform/effect platform/shader platform/imaging platform/math platform/mesh platform/os)
