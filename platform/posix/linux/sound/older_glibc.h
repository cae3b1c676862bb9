// The player's calls of dlopen and dlsym, bound to the oldest glibc that
// has them (older_glibc.cpp).
#pragma once

void *open_library(const char *name, int flags);
void *library_entry(void *library, const char *name);
