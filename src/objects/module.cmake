korvo_module(objects DEPS core display image platform/gfx platform/imaging platform/math platform/mesh platform/os)
