korvo_module(sysinfo DEPS core platform/gfx platform/audio platform/input platform/media platform/os platform/sysinfo)
