// Single-key input from a terminal: no echo, no line editing, and Ctrl-S,
// Ctrl-V and the like arrive as plain codes. The interrupt key (Ctrl-C, or
// whatever the terminal has for it) is switched off, so that it arrives as
// its code and is a rejected key, as on DOS. The quit and suspend keys
// (Ctrl-\ and Ctrl-Z) keep their meaning: they are the way to leave a run
// without saving, or to put it aside. A terminal that cannot switch off a
// special character gets them all as plain codes. Output processing stays
// on, so "\n" still shows as a new line. The mode is applied and undone with
// TCSANOW: TCSAFLUSH would throw away keys the user typed ahead.
//
// A terminal that is not the program's controlling terminal (the program
// started under setsid, say) would send its signals to whoever does have it
// as theirs: its quit key would end the wrapper, not this run, and leave the
// run reading on at a shell's prompt. There the terminal's signal keys are
// all switched off, and the program reads the quit key itself (console.cpp)
// and ends as its signal would end it. The suspend key is a plain key there:
// without a controlling terminal there is no job control to take the run
// back. The quit key is the one the terminal has, unless its signal keys
// were off already.
//
// At its controlling terminal the program changes the mode only while its
// process group is in the foreground. A job in the background leaves the
// mode to whoever is in front, the shell or another job: the kernel stops a
// change from there with SIGTTOU, but not while that signal is held, as it
// is in the signal handlers, and the change would overwrite their mode.
// Only where SIGTTOU was ignored from the start does the program set the
// mode from the background too, as the kernel lets it.
//
// The signal handlers change the mode too (process.cpp), so everything here
// sticks to tcgetpgrp, tcsetattr and flags of sig_atomic_t.
#include "platform/posix/terminal/terminal.h"
#include "platform/posix/linux/process/signals.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

namespace {

struct termios saved_mode;
struct termios single_key_mode;

// Set before the first change, so that a signal arriving during it still
// puts the saved mode back.
volatile sig_atomic_t modes_known = 0;
// Until the run ends, the single-key mode is the one to go on in.
volatile sig_atomic_t single_key_wanted = 0;
// Whether the terminal is the controlling one, and if not, its quit key.
volatile sig_atomic_t controlling = 0;
volatile sig_atomic_t quit_key = -1;
// Whether SIGTTOU was ignored when the program started: whoever started it
// lets it set the terminal from the background then, and the kernel never
// stops that, so the mode the program sets there is its own to undo.
volatile sig_atomic_t sets_from_the_background = 0;
// The program's process group; not above 0 where the system did not say.
volatile sig_atomic_t own_group = 0;

void apply(const struct termios &mode)
{
    tcsetattr(STDIN_FILENO, TCSANOW, &mode);
}

// Whether the mode is the program's to change now: always, but at its
// controlling terminal while another group is in the foreground there and
// the program was not let set the terminal from the background. Where the
// system does not say which groups these are, the program changes the mode:
// a terminal left in single-key mode would be worse.
bool in_front()
{
    if (!controlling || sets_from_the_background || own_group <= 0)
        return true;
    const pid_t front = tcgetpgrp(STDIN_FILENO);
    return front <= 0 || front == own_group;
}

// SIGTTOU as whoever started the program left it: its handler keeps an
// ignore found in place (process.cpp).
bool output_stop_ignored()
{
    struct sigaction current = {};
    return sigaction(SIGTTOU, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

// The value that switches a special character off, or -1 when this
// terminal has none or does not say.
long disabling_value()
{
#ifdef _POSIX_VDISABLE
    return fpathconf(STDIN_FILENO, _PC_VDISABLE);
#else
    return -1;
#endif
}

// The terminal keeps its signal keys as it has them, but the interrupt key;
// without a way to switch that off, none of them signals.
void keep_quit_and_suspend(struct termios &mode)
{
    const long off = disabling_value();
    if (off == -1)
        mode.c_lflag &= ~ISIG;
    else
        mode.c_cc[VINTR] = (cc_t)off;
}

// Its signal keys on, and a quit key among them.
bool takes_a_quit_key(const struct termios &mode)
{
    const long off = disabling_value();
    return (mode.c_lflag & ISIG) != 0 && (off == -1 || mode.c_cc[VQUIT] != (cc_t)off);
}

}  // namespace

void enter_single_key_mode()
{
    if (tcgetattr(STDIN_FILENO, &saved_mode) != 0)
        return;  // a pipe or a file: each byte is a key as it stands
    single_key_mode = saved_mode;
    single_key_mode.c_iflag &= ~IXON;   // Ctrl-S and Ctrl-Q are keys, not flow control
    single_key_mode.c_iflag &= ~ICRNL;  // Enter must arrive as CR, as on DOS,
    single_key_mode.c_iflag &= ~INLCR;  // a line feed as itself,
    single_key_mode.c_iflag &= ~IGNCR;  // and neither is dropped
    single_key_mode.c_iflag &= ~ISTRIP; // a code above 7Fh arrives whole, not as a letter
#ifdef IUCLC
    single_key_mode.c_iflag &= ~IUCLC;  // capitals stay capitals: Up is ESC [ A, not ESC [ a
#endif
    single_key_mode.c_iflag &= ~PARMRK; // a typed FFh arrives once, not doubled
    // INPCK, IGNPAR, BRKINT and IGNBRK stay as found: they say what the line
    // does with a damaged byte or a break, which is the user's to choose.
    // With INPCK on and PARMRK off a damaged byte arrives as 0, a wrong key.
    single_key_mode.c_lflag &= ~ECHO;   // a key is judged, never shown
    single_key_mode.c_lflag &= ~ICANON; // each key at once, not a line after Enter
    single_key_mode.c_lflag &= ~IEXTEN; // Ctrl-V and Ctrl-O are keys too
    single_key_mode.c_cc[VMIN] = 1;     // a read returns with one key
    single_key_mode.c_cc[VTIME] = 0;    // and waits for it as long as it takes
    controlling = tcgetsid(STDIN_FILENO) == getsid(0);
    sets_from_the_background = output_stop_ignored();
    own_group = getpgrp();
    if (controlling) {
        keep_quit_and_suspend(single_key_mode);
    } else {
        single_key_mode.c_lflag &= ~ISIG;
        if (takes_a_quit_key(saved_mode))
            quit_key = saved_mode.c_cc[VQUIT];
    }
    // Before the change, so that a signal arriving during it still puts
    // the terminal back.
    install_signal_handlers();
    modes_known = 1;
    single_key_wanted = 1;
    apply(single_key_mode);
}

bool keys_from_terminal()
{
    return modes_known;
}

bool keys_from_controlling_terminal()
{
    return modes_known && controlling;
}

int quit_key_the_program_reads()
{
    return modes_known ? quit_key : -1;
}

void restore_terminal()
{
    single_key_wanted = 0;
    if (modes_known && in_front())
        apply(saved_mode);
}

void leave_single_key_mode_for_stop()
{
    if (modes_known && in_front())
        apply(saved_mode);
}

void return_to_single_key_mode()
{
    if (modes_known && single_key_wanted && in_front())
        apply(single_key_mode);
}
