korvo_module(core/startup DEPS core display text image sprite input system sound)
