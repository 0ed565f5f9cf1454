korvo_module(core/startup DEPS core input system sound)
