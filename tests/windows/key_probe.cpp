// key_probe.exe: the program's own console start and key reading, with each
// code read written out in hex instead of a dialogue, a line after each
// ".", until "~" ends it with status 0. Test-only.
#include "platform/platform.h"

int main()
{
    static const char digits[] = "0123456789ABCDEF";
    start_platform();
    for (;;) {
        const uint8_t code = console_read_key();
        if (code == '~')
            end_process(0);
        const char text[] = {digits[code >> 4], digits[code & 15], code == '.' ? '\n' : ' ', '\0'};
        console_write(text);
    }
}
