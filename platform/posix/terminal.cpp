// Single-key input from a terminal: no echo, no line editing, and the keys
// that would otherwise signal or stop the program (Ctrl-C, Ctrl-Z, Ctrl-S)
// arrive as plain codes. Output processing stays on, so "\n" still shows as a
// new line. The mode is applied and undone with TCSANOW: TCSAFLUSH would throw
// away keys the user typed ahead.
#include "platform/platform.h"
#include "platform/posix/posix_platform.h"

#include <termios.h>
#include <unistd.h>

namespace {

struct termios saved_mode;
bool mode_changed = false;

}  // namespace

void start_platform()
{
    if (tcgetattr(STDIN_FILENO, &saved_mode) != 0)
        return;  // a pipe or a file: each byte is a key as it stands
    struct termios raw = saved_mode;
    raw.c_iflag &= ~(IXON | ICRNL | INLCR | IGNCR);
    raw.c_lflag &= ~(ECHO | ICANON | ISIG | IEXTEN);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0)
        mode_changed = true;
}

void restore_terminal()
{
    if (mode_changed && tcsetattr(STDIN_FILENO, TCSANOW, &saved_mode) == 0)
        mode_changed = false;
}
