// console.cpp: the console's text out and keys in (platform.h), and this.
#pragma once

// Puts the console's input and output modes back as the program found
// them. Safe from the console's control handler, on any thread.
void give_back_console();
