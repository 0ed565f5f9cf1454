korvo_module(sysinfo DEPS core multiplayer platform/gfx platform/audio platform/input platform/media platform/os platform/sysinfo)
