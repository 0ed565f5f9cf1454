korvo_module(ftp DEPS core platform/ftp platform/os)
