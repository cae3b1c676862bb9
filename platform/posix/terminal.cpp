// Single-key input from a terminal: no echo, no line editing, and the keys
// that would otherwise signal or stop the program (Ctrl-C, Ctrl-Z, Ctrl-S)
// arrive as plain codes. Output processing stays on, so "\n" still shows as a
// new line. The mode is applied and undone with TCSANOW: TCSAFLUSH would throw
// away keys the user typed ahead.
//
// The signal handlers change the mode too (ways_out.h), so everything here
// sticks to tcsetattr and flags of sig_atomic_t.
#include "platform/platform.h"
#include "platform/posix/posix_platform.h"
#include "platform/posix/ways_out.h"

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

void apply(const struct termios &mode)
{
    tcsetattr(STDIN_FILENO, TCSANOW, &mode);
}

}  // namespace

void start_platform()
{
    catch_ways_out();
    if (tcgetattr(STDIN_FILENO, &saved_mode) != 0)
        return;  // a pipe or a file: each byte is a key as it stands
    single_key_mode = saved_mode;
    single_key_mode.c_iflag &= ~(IXON | ICRNL | INLCR | IGNCR);
    single_key_mode.c_lflag &= ~(ECHO | ICANON | ISIG | IEXTEN);
    single_key_mode.c_cc[VMIN] = 1;
    single_key_mode.c_cc[VTIME] = 0;
    modes_known = 1;
    single_key_wanted = 1;
    apply(single_key_mode);
}

bool keys_from_terminal()
{
    return modes_known;
}

void restore_terminal()
{
    single_key_wanted = 0;
    if (modes_known)
        apply(saved_mode);
}

void leave_terminal_mode_for_now()
{
    if (modes_known)
        apply(saved_mode);
}

void take_terminal_mode_again()
{
    if (modes_known && single_key_wanted)
        apply(single_key_mode);
}
