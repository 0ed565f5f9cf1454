korvo_module(core/startup DEPS core display image sprite input system sound)
