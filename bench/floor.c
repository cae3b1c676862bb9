/* The least a program can do that shows the same banner: write it, exit.
   Linked the same way as queltcfg, dynamically against the C library, it is
   the floor every start-up figure of the benchmark is measured against. */
#include <unistd.h>

int main(void)
{
    static const char banner[] = QUELT_BANNER; /* queltcfg's own, from the build */
    return write(STDOUT_FILENO, banner, sizeof banner - 1) == sizeof banner - 1 ? 0 : 1;
}
