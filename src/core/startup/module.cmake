korvo_module(core/startup DEPS core display image input system sound)
