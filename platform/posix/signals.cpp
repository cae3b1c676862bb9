// The signals that end or stop the run from outside. Each signal whose default action
// ends the process (a hang-up, an interrupt, a quit, a termination, a write
// to a closed pipe, an alarm, the user signals, the real-time ones and the
// rest) ends the run the same way: the speaker falls silent, the terminal is
// given back, the settings file keeps what it held, and the process dies of
// the same signal so that whoever started it sees why. A stop request
// silences the speaker and gives the terminal back until the program goes on.
//
// The handlers are installed once there is something for them to put right,
// before the terminal's mode is first changed or the speaker first sounds.
// Until then each of these signals' own default does the same: the process
// dies of it, and the settings file, not yet written, keeps what it held.
// While the record is stored the signals are held, handlers or not.
//
// A signal that was ignored when the program started (nohup, a background
// job of a shell without job control) stays ignored: whoever started the
// program asked for that. A file size limit is ignored always: the write
// fails instead, and the run reports that it could not store the settings.
#include "platform/posix/signals.h"

#include "platform/posix/settings_storage.h"
#include "platform/posix/speaker.h"
#include "platform/posix/terminal.h"

#include <errno.h>
#include <signal.h>
#include <unistd.h>

namespace {

// Besides these, the real-time signals from SIGRTMIN to SIGRTMAX.
const int ending_signals[] = {
    SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS, SIGFPE,
    SIGUSR1, SIGSEGV, SIGUSR2,   SIGPIPE, SIGALRM, SIGTERM, SIGXCPU,
    SIGVTALRM, SIGPROF, SIGIO, SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

// Calls `act` for every signal whose default action ends the process.
template <typename Act>
void for_each_ending_signal(Act act)
{
    for (int signal_number : ending_signals)
        act(signal_number);
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number)
        act(signal_number);
}

// Returns what the signal had before.
struct sigaction set_handler(int signal_number, void (*handler)(int), const sigset_t &held)
{
    struct sigaction action = {};
    action.sa_handler = handler;
    action.sa_mask = held;
    action.sa_flags = SA_RESTART;
    struct sigaction previous = {};
    sigaction(signal_number, &action, &previous);
    return previous;
}

// An ignore found in place is put back at once.
void catch_unless_ignored(int signal_number, void (*handler)(int), const sigset_t &held)
{
    const struct sigaction previous = set_handler(signal_number, handler, held);
    if (previous.sa_handler == SIG_IGN)
        sigaction(signal_number, &previous, nullptr);
}

void handled_signals(sigset_t &set)
{
    sigemptyset(&set);
    for_each_ending_signal([&set](int signal_number) { sigaddset(&set, signal_number); });
    sigaddset(&set, SIGTSTP);
}

// Dies of the signal itself: its default action, once unblocked, ends the
// process before raise returns.
void end_by_signal(int signal_number)
{
    stop_sound_now();
    restore_terminal();
    remove_unfinished_file();
    struct sigaction default_action = {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(signal_number, &default_action, nullptr);
    sigset_t only_this;
    sigemptyset(&only_this);
    sigaddset(&only_this, signal_number);
    sigprocmask(SIG_UNBLOCK, &only_this, nullptr);
    raise(signal_number);
    _exit(128 + signal_number);
}

// SIGSTOP rather than the default action of SIGTSTP: the system drops that
// for a process whose group has no shell to continue it, and the request
// would be lost. The terminal comes back in the continue handler.
void stop_by_request(int)
{
    const int saved_errno = errno;
    stop_sound_now();
    leave_single_key_mode_for_stop();
    raise(SIGSTOP);
    errno = saved_errno;
}

void continue_after_stop(int)
{
    const int saved_errno = errno;
    return_to_single_key_mode();
    errno = saved_errno;
}

}  // namespace

void install_signal_handlers()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    sigset_t held;
    handled_signals(held);
    for_each_ending_signal([&held](int signal_number) {
        catch_unless_ignored(signal_number, end_by_signal, held);
    });
    catch_unless_ignored(SIGTSTP, stop_by_request, held);
    sigset_t nothing;
    sigemptyset(&nothing);
    set_handler(SIGCONT, continue_after_stop, nothing);
}

void ignore_file_size_limit()
{
    signal(SIGXFSZ, SIG_IGN);
}

void block_signals()
{
    sigset_t held;
    handled_signals(held);
    sigprocmask(SIG_BLOCK, &held, nullptr);
}

void unblock_signals()
{
    sigset_t held;
    handled_signals(held);
    sigprocmask(SIG_UNBLOCK, &held, nullptr);
}
