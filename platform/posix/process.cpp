// The start and the end of the run.
#include "platform/platform.h"
#include "platform/posix/console.h"
#include "platform/posix/signals.h"
#include "platform/posix/terminal.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Standard input, output and error closed at the start are opened on
// /dev/null before anything else. Otherwise the next file the program opens
// would take the free number, and the prompts would be written into it, or
// keys read from it. Without /dev/null the program cannot keep its files
// apart from them, and ends at once with 255.
void open_closed_standard_descriptors()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        // The lowest free number: this one.
        if (open("/dev/null", O_RDWR | O_NOCTTY) != fd)
            _exit(255);
    }
}

}  // namespace

void start_platform()
{
    open_closed_standard_descriptors();
    ignore_file_size_limit();
    enter_single_key_mode();
}

void end_process(int status)
{
    flush_console_output();
    speaker_off();
    restore_terminal();
    _exit(status & 0xFF);
}
