# The model converters: X (text and binary), 3DS (through X text), MD2, MD3 and MDL files turned
# into objects in the engine's model format. The tests compare with assimp (tests only).
korvo_module(converters DEPS objects platform/mesh platform/imaging platform/gfx platform/math platform/os core
  TEST_LIBS korvo_test_assimp korvo_level korvo_camera korvo_image korvo_vectors)
