// The wait of a window of its own, with its console's window, process count
// and control events from console_stub.h.
#include "tests/windows/console_stub.h"

#include "platform/windows/own_window.cpp"
