// The parent's side of queltcfg-sound, the process that plays the chirp on
// the sound card. It is a process of its own, not a library loaded here,
// because ALSA's plugins start threads of their own: the signals that end or
// stop this program are held with sigprocmask while the settings file is
// stored, and that holds them for the calling thread only. Any other thread
// of the process may take them, and its handler would then end the run in
// the middle of the store.
//
// The player is looked for only beside this program's own file (never on
// PATH, never by argv[0]), started on the first tone and kept for the run.
// Each chirp is sent to it whole, as one sweep, and it answers once the
// sweep has been heard, so the chirp keeps its length and this program
// sleeps for none of it.
// A player that is missing, fails to start, hangs or goes away mid-run
// leaves the chirp silent, with the same length; nothing about it is ever
// shown.
#include "platform/posix/linux/sound/sound_card.h"

#include "platform/posix/linux/process/clock.h"
#include "platform/posix/linux/process/signals.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/auxv.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Read by sound_card_stop_now from signal handlers.
volatile sig_atomic_t player_pid = 0;
volatile sig_atomic_t player_killed = 0;

int channel = -1;

const int64_t start_timeout_ns = 2000 * ns_per_ms;
// Beyond the sweep's own length.
const int64_t answer_timeout_ns = 3000 * ns_per_ms;

// Beside the program, as the build leaves them, then where the installation
// puts it, which the build hands over (platform/posix/CMakeLists.txt).
const char *const player_places[] = {"queltcfg-sound", QUELT_INSTALLED_PLAYER};

// This program's own file, as /proc tells it. Without /proc (an empty
// root, some sandboxes) it is the path the kernel was given to start it
// (AT_EXECFN), made absolute with its links followed, as /proc has it: a
// relative one is taken from the current directory, which is the one the
// program started in whenever it sounds (the store's carry-over goes back
// to it). argv[0] is whatever the starter chose, and so never looked at.
bool find_own_file(char *path, size_t size)
{
    const ssize_t n = readlink("/proc/self/exe", path, size);
    if (n > 0 && (size_t)n < size) {
        path[n] = '\0';
        return true;
    }
    const char *started_by = reinterpret_cast<const char *>(getauxval(AT_EXECFN));
    char resolved[PATH_MAX];
    if (started_by == nullptr || realpath(started_by, resolved) == nullptr)
        return false;
    const size_t length = strlen(resolved);
    if (length >= size)
        return false;
    memcpy(path, resolved, length + 1);
    return true;
}

// The player in the first of its places, beside this program's own file,
// that it may run; its path fills `path`.
bool find_player(char *path, size_t size)
{
    if (!find_own_file(path, size))
        return false;
    char *slash = strrchr(path, '/');
    if (slash == nullptr)
        return false;
    const size_t folder_length = (size_t)(slash + 1 - path);
    for (const char *place : player_places) {
        const size_t place_length = strlen(place);
        if (folder_length + place_length >= size)
            continue;
        memcpy(path + folder_length, place, place_length + 1);
        if (access(path, X_OK) == 0)
            return true;
    }
    return false;
}

void close_descriptors_from(int first)
{
#ifdef SYS_close_range
    if (syscall(SYS_close_range, (unsigned)first, ~0U, 0) == 0)
        return;
#endif
    for (int fd = first; fd < 1024; ++fd)
        close(fd);
}

// In the new process, before the exec: it dies with this one, reads its
// sweeps on descriptor 3 and has nothing of this program's terminal.
[[noreturn]] void become_player(const char *path, int player_end, pid_t parent)
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        _exit(127);
    if (player_end == sound_player_channel_fd)
        fcntl(player_end, F_SETFD, 0);
    else if (dup2(player_end, sound_player_channel_fd) < 0)
        _exit(127);
    const int null_fd = open("/dev/null", O_RDWR);
    if (null_fd < 0)
        _exit(127);
    for (int fd = 0; fd <= 2; ++fd)
        dup2(null_fd, fd);
    close_descriptors_from(sound_player_channel_fd + 1);
    // This program's handlers must not run here: signals stay blocked
    // until each is back at its default. SIGQUIT is ignored instead: the
    // terminal's quit key reaches the player too, in the same process
    // group, and ends this program, which ends the player (SIGKILL), so
    // that neither leaves a core dump.
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        struct sigaction action;
        if (sigaction(signal_number, nullptr, &action) == 0 && action.sa_handler != SIG_IGN) {
            action = {};
            action.sa_handler = signal_number == SIGQUIT ? SIG_IGN : SIG_DFL;
            sigaction(signal_number, &action, nullptr);
        }
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    char *const argv[] = {const_cast<char *>(path), nullptr};
    execv(path, argv);
    _exit(127);
}

void end_player()
{
    const pid_t pid = player_pid;
    player_pid = 0;
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    if (channel >= 0)
        close(channel);
    channel = -1;
}

// The player answers each sweep before the next is sent, so the channel is
// empty and the send never has to wait.
bool send_sweep(const SoundSweep &sweep)
{
    const size_t size = sound_sweep_size(sweep.step_count);
    if (send(channel, &sweep, size, MSG_NOSIGNAL | MSG_DONTWAIT) == (ssize_t)size)
        return true;
    end_player();
    return false;
}

// A player that has not answered by the deadline is taken for hung and
// ended. The quit key is watched for meanwhile (clock.h).
bool await_answer(char expected, int64_t deadline_ns)
{
    for (;;) {
        if (wait_for_descriptor(channel, POLLIN, deadline_ns, QuitKey::watched) <= 0)
            break;
        char answer;
        const ssize_t got = recv(channel, &answer, 1, MSG_DONTWAIT);
        if (got < 0 && errno == EAGAIN)
            continue;
        if (got == 1 && answer == expected)
            return true;
        break;
    }
    end_player();
    return false;
}

// A player ended by a signal (the program may go on after a stop) is
// reaped at the next sweep, which starts a new one.
bool restart_wanted = false;

void reap_killed_player()
{
    if (!player_killed)
        return;
    player_killed = 0;
    end_player();
    restart_wanted = true;
}

}  // namespace

bool sound_card_start()
{
    char path[4096];
    if (!find_player(path, sizeof path))
        return false;
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0)
        return false;
    // The handlers end the player with the run; a stop that comes while it
    // is being started must find its number, so signals wait until it is
    // known.
    install_signal_handlers();
    sigset_t all, before;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &before);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0)
        become_player(path, ends[1], parent);
    if (pid > 0)
        player_pid = pid;
    sigprocmask(SIG_SETMASK, &before, nullptr);
    close(ends[1]);
    if (pid < 0) {
        if (ends[0] >= 0)
            close(ends[0]);
        return false;
    }
    channel = ends[0];
    return await_answer(sound_ready, monotonic_ns() + start_timeout_ns);
}

void sound_card_play(const SoundSweep &sweep)
{
    int64_t heard_by = monotonic_ns();
    for (uint32_t i = 0; i < sweep.step_count; ++i)
        heard_by += sweep.steps[i].microseconds * ns_per_us;
    reap_killed_player();
    if (restart_wanted) {
        restart_wanted = false;
        sound_card_start();
    }
    if (channel >= 0 && send_sweep(sweep) &&
        await_answer(sound_played, heard_by + answer_timeout_ns))
        return;
    wait_until(heard_by);
}

void sound_card_stop_now()
{
    const pid_t pid = player_pid;
    if (pid > 0) {
        kill(pid, SIGKILL);
        player_killed = 1;
    }
}
