korvo_module(sound DEPS core platform/audio)
