// console.cpp: the console's text out and keys in (platform.h), and this.
#pragma once

// Writes out what console_write holds back; the program calls it whenever
// it is about to pause, and before it stores the record.
void flush_console_output();
