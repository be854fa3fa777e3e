// placeholder until the shell has sources
