korvo_module(video DEPS core image sprite platform/media platform/gfx platform/window
  TEST_LIBS korvo_sound)
