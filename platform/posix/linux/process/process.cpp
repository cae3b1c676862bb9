// The start and the end of the run, and the signals that end or stop it from
// outside; which signal does what to the run is the manual's SIGNALS.
//
// However the run ends, one routine puts the machine back as the program
// found it (put_the_machine_back): the normal end calls it from exit, every
// signal handler calls it before the process dies, and nothing else undoes
// what the program changed. A handler that ends the run then lets the
// process die of the same signal, so that whoever started it sees why. The
// signals from the kernel's first real-time one up to the C library's own
// SIGRTMIN (32 and 33 with glibc, 32 to 34 with musl) are the C library's,
// which refuses a handler for them, and nothing here tries to catch them.
// A stop request silences the speaker and gives the terminal back before
// the process stops; in the background, where the terminal is the shell's
// already, it only stops (terminal.cpp).
//
// The handlers go in only once the run is about to change something they
// would have to give back (install_signal_handlers, signals.h): a run that
// changes nothing (keys from a pipe, no chirp that sounds, no store) pays
// for none of them, and a signal before then ends it by its default action
// with nothing to give back. Two are set from the start, as every write
// needs them, the banner's too: a file size limit is ignored always, so that
// it is a failed write like a full disk, and SIGPIPE is caught by a handler
// that does nothing rather than ignored, so that a write to a closed pipe
// fails with EPIPE (console.cpp) and the sound player, which would inherit
// an ignore across exec, starts without one.
//
// A signal that was ignored when the program started stays ignored: whoever
// started the program asked for that.
//
// The quit key is a way out, not a crash: a run it ends leaves no core dump
// (ends_by_the_quit_key). A SIGQUIT from another process keeps its core, as
// whoever sends it expects.
#include "platform/platform.h"
#include "platform/posix/linux/process/signals.h"
#include "platform/posix/linux/sound/speaker.h"
#include "platform/posix/linux/store/settings_storage.h"
#include "platform/posix/terminal/console.h"
#include "platform/posix/terminal/terminal.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

// The speaker silent, the terminal as it was, no half-made settings file.
// Safe in a signal handler.
void put_the_machine_back()
{
    stop_sound_now();
    restore_terminal();
    remove_unfinished_file();
}


// The terminal's quit key sends SIGQUIT from the kernel itself; where the
// program reads the key, it raises SIGQUIT itself. Any other process's
// kill or tgkill says who sent it.
bool ends_by_the_quit_key(int signal_number, const siginfo_t *info)
{
    return signal_number == SIGQUIT &&
           (info->si_code == SI_KERNEL || (info->si_code == SI_TKILL && info->si_pid == getpid()));
}

// Dies of the signal itself: its default action, once unblocked, ends the
// process before raise returns. For the quit key, the process is first made
// one of which the kernel takes no core, whatever its core pattern.
void end_by_signal(int signal_number, siginfo_t *info, void *)
{
    put_the_machine_back();
    if (ends_by_the_quit_key(signal_number, info))
        prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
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

// SIGSTOP rather than the default action of the stop request: the system
// drops that for a process whose group has no shell to continue it, and the
// request would be lost. The terminal comes back in the continue handler.
void stop_by_request(int, siginfo_t *, void *)
{
    const int saved_errno = errno;
    stop_sound_now();
    leave_single_key_mode_for_stop();
    raise(SIGSTOP);
    errno = saved_errno;
}

void continue_after_stop(int, siginfo_t *, void *)
{
    const int saved_errno = errno;
    return_to_single_key_mode();
    errno = saved_errno;
}

// The handled signals (signals.h), filled once at the start rather than for
// each of the fifty-odd handlers.
sigset_t handled_signals;

// With `hold_the_others`, the handled signals wait while this handler runs,
// so that no other handler breaks into it while it puts the machine back or
// stops. The continue handler holds none: it only sets the single-key mode
// again, and a signal that ends the run meanwhile puts the terminal back
// all the same. Every handler takes the signal's information, which the
// end of the run reads (ends_by_the_quit_key).
void set_handler(int signal_number, void (*handler)(int, siginfo_t *, void *),
                 bool hold_the_others, struct sigaction *previous)
{
    struct sigaction action = {};
    action.sa_sigaction = handler;
    if (hold_the_others)
        action.sa_mask = handled_signals;
    else
        sigemptyset(&action.sa_mask);
    // A handler that returns (stop, continue, SIGPIPE) lets the call it broke
    // go on, so that no call of the program fails with EINTR but the sleeps
    // and polls, which are never restarted and go on in clock.cpp, and a
    // call that a FUSE file system ends itself (the store's syncs go on).
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigaction(signal_number, &action, previous);
}

// An ignore found in place is put back at once.
void catch_unless_ignored(int signal_number, void (*handler)(int, siginfo_t *, void *))
{
    struct sigaction previous = {};
    set_handler(signal_number, handler, true, &previous);
    if (previous.sa_handler == SIG_IGN)
        sigaction(signal_number, &previous, nullptr);
}

void do_nothing(int, siginfo_t *, void *)
{
}

void install_the_handlers()
{
    for_each_ending_signal([](int signal_number) { catch_unless_ignored(signal_number, end_by_signal); });
    catch_unless_ignored(SIGTSTP, stop_by_request);
    catch_unless_ignored(SIGTTIN, stop_by_request);
    catch_unless_ignored(SIGTTOU, stop_by_request);
    set_handler(SIGCONT, continue_after_stop, false, nullptr);
}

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

// The quit key's watch comes before the terminal's mode first changes: from
// the mode's first moment on, every wait watches for the key, which ends
// the run by raising SIGQUIT, once its handler is there (the mode's change
// installs the handlers).
void start_platform()
{
    open_closed_standard_descriptors();
    atexit(put_the_machine_back);
    fill_with_handled_signals(handled_signals);
    catch_unless_ignored(SIGPIPE, do_nothing);
    signal(SIGXFSZ, SIG_IGN);
    hand_over_signal_handlers(install_the_handlers);
    watch_for_the_quit_key();
    enter_single_key_mode();
}

void end_process(int status)
{
    exit(status & 0xFF);
}
