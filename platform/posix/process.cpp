#include "platform/platform.h"
#include "platform/posix/posix_platform.h"

#include <unistd.h>

void end_process(int status)
{
    flush_console_output();
    speaker_off();
    restore_terminal();
    _exit(status & 0xFF);
}
