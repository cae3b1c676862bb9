// terminal.cpp: the terminal's single-key mode. Every routine here is safe
// to call from a signal handler.
#pragma once

// Puts a terminal on standard input into single-key mode; does nothing
// when the keys come from a pipe or a file.
void enter_single_key_mode();

// True when the keys come from a terminal, in single-key mode since the start.
bool keys_from_terminal();

// True when that terminal is the program's controlling terminal.
bool keys_from_controlling_terminal();

// At a terminal that is not the controlling one, the code of its quit key,
// which the program reads itself (the terminal sends no signals then);
// -1 everywhere else, and where the terminal has no quit key.
int quit_key_the_program_reads();

// Puts the terminal back as the program found it, for good; harmless when
// it is not one.
void restore_terminal();

// Around a stop: the terminal as the program found it, then its single-key
// mode again once the program continues (unless the run has ended meanwhile).
void leave_single_key_mode_for_stop();
void return_to_single_key_mode();

// These three change nothing while the program is a job in the background
// of its controlling terminal (unless SIGTTOU was ignored from the start):
// the mode then belongs to the job in front.
