korvo_module(startup DEPS core display text draw2d image sprite input system sound music video bitmap multiplayer
  camera vectors)
