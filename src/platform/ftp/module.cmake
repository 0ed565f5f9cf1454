korvo_module(platform/ftp)
