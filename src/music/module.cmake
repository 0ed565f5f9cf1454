korvo_module(music DEPS core platform/media)
