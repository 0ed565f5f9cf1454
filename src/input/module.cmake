korvo_module(input DEPS core platform/input platform/registry platform/window)
