# The 3-D object library is one module whose sources lie in rooms by concern. Includes run one
# way, from the rooms listed last to those listed first:
#   core/       records, tables, the model format, frames and animation, placement, buffer pools
#               (with the record of the renderer's state cache), culling, layouts and bounds,
#               the posing of vertices by frame matrices and bones, model files
#   drawing/    the renderer's layers, mesh drawing, the render-state cache, stencil shadows and
#               mirrors
#   mesh/       mesh builders, settings, texture slots, vertex animation and skinning, shadow
#               volumes, voxels, reduction, the tangent mender, the mesh round trip
#   effects/    the effect classes, effect preparation, effects and shaders on meshes
#   collision/  collision settings, pair, box and ray tests, sweeps, automatic collision
#   commands/   the bodies of the object command table
# objects.h, the public header, includes nothing of the library and is included by every room;
# module.cpp (construction, teardown, the device refresh, the links) and objects_internal.h
# (the library in one include, for the modules above it) sit on top and bind the rooms together.
korvo_module(objects
  EXTRA_DIRS objects/core objects/drawing objects/mesh objects/effects objects/collision objects/commands
  DEPS core display image camera vectors memblock platform/gfx platform/effect platform/shader platform/imaging platform/math platform/mesh platform/os)
