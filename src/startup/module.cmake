# The program's composition root: it knows every module (one a line, in the link table's order).
korvo_module(startup DEPS
  core
  display
  text
  draw2d
  sprite
  image
  input
  system
  sound
  music
  file
  ftp
  memblock
  video
  bitmap
  multiplayer
  camera
  light
  terrain
  objects
  world
  level
  converters
  vectors
  particles
)
