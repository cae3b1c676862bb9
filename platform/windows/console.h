// console.cpp: the console's text out and keys in (platform.h), and this.
#pragma once

// Takes the standard handles, and puts a console on the input into
// single-key mode; redirected input stays as it is.
void start_console();

// Puts the console's input mode back as the program found it. Safe from
// the console's control handler, on any thread.
void give_back_console();
