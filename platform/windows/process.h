// process.cpp: the end of the process (platform.h), and this.
#pragma once

// From here on the console is given back on every way out that Windows
// tells the program about. Called before the console's modes change.
void watch_the_ways_out();
