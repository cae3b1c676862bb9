// What the POSIX platform files share among themselves.
#pragma once

// Puts the terminal back as the program found it; harmless when it is not one.
void restore_terminal();
