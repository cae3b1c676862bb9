// process.cpp: the start and the end of the run (platform.h), and this.
#pragma once

// Installs the signal handlers that give the machine back, all in one step,
// on its first call; later calls do nothing. Each part of the platform calls
// it before the run first changes something a signal would have to give
// back: the terminal's mode, a tone on the speaker, the sound card player's
// start, the store's new file, its lock. Until then a signal finds nothing
// to give back, and its default action ends the run.
void install_signal_handlers();
