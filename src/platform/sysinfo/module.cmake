korvo_module(platform/sysinfo)
