#include "platform/platform.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

// Nothing is kept back: the prompt is out before the program waits for a key.
void console_write(const char *text)
{
    size_t left = strlen(text);
    while (left > 0) {
        const ssize_t n = write(STDOUT_FILENO, text, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        text += n;
        left -= (size_t)n;
    }
}

// The end of the input, or a terminal that has gone away, is no key: waiting
// on would chirp forever. The run stops before the close, keeping the
// earlier settings.
uint8_t console_read_key()
{
    for (;;) {
        unsigned char code;
        const ssize_t n = read(STDIN_FILENO, &code, 1);
        if (n == 1)
            return code;
        if (n < 0 && errno == EINTR)
            continue;
        end_process(-1);
    }
}
