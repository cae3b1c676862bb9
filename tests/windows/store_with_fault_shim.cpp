// The store of platform/windows with its file calls through fault_shim.h.
#include "tests/windows/fault_shim.h"

#include "platform/windows/settings_storage.cpp"
