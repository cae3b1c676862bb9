// console.cpp: the console (platform.h), and this.
#pragma once

// Hands the clock the watch for the quit key over the program's waits
// (clock.h's watch_during_waits), so that the key ends the run as soon as
// its turn comes, in a chirp too; the clock itself knows nothing of keys.
// Until the terminal is in single-key mode the watch has nothing to do
// (there is no quit key the program reads).
void watch_for_the_quit_key();
