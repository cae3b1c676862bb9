#include "platform/posix/linux/process/signals.h"

namespace {

// Besides these, the real-time signals from SIGRTMIN to SIGRTMAX; those
// below SIGRTMIN (32 and 33 with glibc, 32 to 34 with musl) are the C
// library's own, and no program can catch them. SIGPIPE, whose default
// action also ends a process, is no end of a run here: a closed output is
// an output error like any other (process.cpp).
const int ending_signals[] = {
    SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS, SIGFPE,
    SIGUSR1, SIGSEGV, SIGUSR2, SIGALRM, SIGTERM, SIGXCPU,
    SIGVTALRM, SIGPROF, SIGIO, SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

// The routine that installs the handlers, until it has run.
void (*handlers_to_install)() = nullptr;

}  // namespace

void for_each_ending_signal(void (*act)(int signal_number))
{
    for (int signal_number : ending_signals)
        act(signal_number);
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number)
        act(signal_number);
}

void fill_with_handled_signals(sigset_t &set)
{
    sigemptyset(&set);
    for (int signal_number : ending_signals)
        sigaddset(&set, signal_number);
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number)
        sigaddset(&set, signal_number);
    sigaddset(&set, SIGTSTP);
    sigaddset(&set, SIGTTIN);
    sigaddset(&set, SIGTTOU);
}

void block_signals()
{
    sigset_t held;
    fill_with_handled_signals(held);
    sigprocmask(SIG_BLOCK, &held, nullptr);
}

void unblock_signals()
{
    sigset_t held;
    fill_with_handled_signals(held);
    sigprocmask(SIG_UNBLOCK, &held, nullptr);
}

void hand_over_signal_handlers(void (*install)())
{
    handlers_to_install = install;
}

void install_signal_handlers()
{
    void (*install)() = handlers_to_install;
    handlers_to_install = nullptr;
    if (install != nullptr)
        install();
}
