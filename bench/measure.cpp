// Runs a program with its keys on a pipe and measures it from the outside,
// one line of figures per run, for bench/run to put into its table.
//
//   bench_measure time RUNS PROGRAM KEYS [PROGRAM KEYS ...]
//       Each round runs every program once, so that the programs compared
//       meet the same state of the machine.
//       "time CASE RUN BANNER_NS EXIT_NS CPU_NS SLEEPS MAXRSS_KB STATUS"
//   bench_measure idle SECONDS PROGRAM KEYS
//       Lets the program wait for its first key, then sends KEYS.
//       "idle CPU_NS WAKEUPS STATUS"
//   bench_measure tick
//       The PC BIOS's wait tick that the chirp's steps last, in
//       microseconds, as the program counts it: "tick US"
//
// BANNER_NS is the time from the start of the run to the banner arriving on
// the pipe, EXIT_NS to the program's end; CPU_NS is its user and system time
// and SLEEPS its voluntary context switches. A program that never shows the
// banner gets BANNER_NS -1.
//
// MAXRSS_KB is the peak resident memory that wait4 reports. The kernel
// counts in the memory the process had before its exec, which after vfork
// is this helper's own: it is static and small, and every program measured,
// the floor too, carries the same share of it.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "platform/pc/timer.h"

extern char **environ;

namespace {

const char banner[] = QUELT_BANNER;  // the program's, from the build
const size_t banner_length = sizeof banner - 1;

int64_t now_ns()
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

[[noreturn]] void fail(const char *what)
{
    fprintf(stderr, "bench_measure: %s: %s\n", what, strerror(errno));
    exit(2);
}

struct Child {
    pid_t pid;
    int keys_fd;    // write end of the program's standard input
    int output_fd;  // read end of its standard output
};

// The keys go into the pipe before the start, as a script's printf would put
// them there; the write end stays open only when the caller asks for it.
Child start_program(const char *program, const char *keys, bool keep_input_open)
{
    int input[2], output[2];
    if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0)
        fail("pipe");
    const size_t length = strlen(keys);
    if (length > 0 && write(input[1], keys, length) != (ssize_t)length)
        fail("write keys");
    if (!keep_input_open) {
        close(input[1]);
        input[1] = -1;
    }
    char *const argv[] = {const_cast<char *>(program), nullptr};
    const pid_t pid = vfork();
    if (pid < 0)
        fail("vfork");
    if (pid == 0) {
        dup2(input[0], STDIN_FILENO);
        dup2(output[1], STDOUT_FILENO);
        execve(program, argv, environ);
        _exit(127);
    }
    close(input[0]);
    close(output[1]);
    return Child{pid, input[1], output[0]};
}

// Reads the output to its end; returns when the banner was complete, or -1.
int64_t read_output(int fd)
{
    char seen[sizeof banner];
    size_t got = 0;
    int64_t banner_at = -1;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        if (got < banner_length) {
            const size_t take = (size_t)n < banner_length - got ? (size_t)n : banner_length - got;
            memcpy(seen + got, buffer, take);
            got += take;
            if (got == banner_length && memcmp(seen, banner, banner_length) == 0)
                banner_at = now_ns();
        }
    }
    close(fd);
    return banner_at;
}

int exit_status(int status)
{
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void time_one_run(int index, int run, const char *program, const char *keys)
{
    const int64_t start = now_ns();
    const Child child = start_program(program, keys, false);
    const int64_t banner_at = read_output(child.output_fd);
    int status;
    struct rusage usage;
    while (wait4(child.pid, &status, 0, &usage) < 0)
        if (errno != EINTR)
            fail("wait4");
    const int64_t end = now_ns();
    const int64_t cpu_ns = ((int64_t)usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000000 +
                           ((int64_t)usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1000;
    printf("time %d %d %lld %lld %lld %ld %ld %d\n", index, run,
           (long long)(banner_at < 0 ? -1 : banner_at - start), (long long)(end - start),
           (long long)cpu_ns, usage.ru_nvcsw, usage.ru_maxrss, exit_status(status));
    fflush(stdout);
}

// The number on a "Name:   123" line of /proc/PID/status, or -1.
long status_field(pid_t pid, const char *name)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
    FILE *f = fopen(path, "r");
    if (!f)
        return -1;
    char line[256];
    long value = -1;
    const size_t name_length = strlen(name);
    while (fgets(line, sizeof line, f))
        if (strncmp(line, name, name_length) == 0 && line[name_length] == ':') {
            value = strtol(line + name_length + 1, nullptr, 10);
            break;
        }
    fclose(f);
    return value;
}

// Time on a processor in ns: the scheduler's own account where the kernel
// keeps one, else the clock-tick counts of /proc/PID/stat.
int64_t cpu_time_ns(pid_t pid)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/schedstat", (int)pid);
    FILE *f = fopen(path, "r");
    long long ns = -1;
    if (f) {
        if (fscanf(f, "%lld", &ns) != 1)
            ns = -1;
        fclose(f);
    }
    if (ns >= 0)
        return ns;
    snprintf(path, sizeof path, "/proc/%d/stat", (int)pid);
    f = fopen(path, "r");
    if (!f)
        return -1;
    char text[1024];
    const size_t n = fread(text, 1, sizeof text - 1, f);
    fclose(f);
    text[n] = '\0';
    const char *p = strrchr(text, ')');  // the command name may hold blanks
    unsigned long long utime = 0, stime = 0;
    if (!p || sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime,
                     &stime) != 2)
        return -1;
    return (int64_t)((utime + stime) * (1000000000ULL / (unsigned long long)sysconf(_SC_CLK_TCK)));
}

long wakeups(pid_t pid)
{
    return status_field(pid, "voluntary_ctxt_switches") +
           status_field(pid, "nonvoluntary_ctxt_switches");
}

// Collects the output until it has been quiet for a while: by then the
// program waits for its key.
void read_until_quiet(int fd, int quiet_ms)
{
    char buffer[4096];
    struct pollfd p = {fd, POLLIN, 0};
    while (poll(&p, 1, quiet_ms) > 0) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return;
    }
}

void measure_idle(double seconds, const char *program, const char *keys)
{
    const Child child = start_program(program, "", true);
    read_until_quiet(child.output_fd, 200);
    const int64_t cpu_before = cpu_time_ns(child.pid);
    const long wakeups_before = wakeups(child.pid);
    struct timespec pause;
    pause.tv_sec = (time_t)seconds;
    pause.tv_nsec = (long)((seconds - (double)pause.tv_sec) * 1e9);
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
    const int64_t cpu_after = cpu_time_ns(child.pid);
    const long wakeups_after = wakeups(child.pid);
    const size_t length = strlen(keys);
    if (length > 0 && write(child.keys_fd, keys, length) != (ssize_t)length)
        fail("write keys");
    close(child.keys_fd);
    read_output(child.output_fd);
    int status;
    while (waitpid(child.pid, &status, 0) < 0)
        if (errno != EINTR)
            fail("waitpid");
    printf("idle %lld %ld %d\n", (long long)(cpu_after - cpu_before),
           wakeups_after - wakeups_before, exit_status(status));
}

int usage()
{
    fprintf(stderr, "usage: bench_measure time RUNS PROGRAM KEYS [PROGRAM KEYS ...]\n"
                    "       bench_measure idle SECONDS PROGRAM KEYS\n"
                    "       bench_measure tick\n");
    return 2;
}

const char *case_folder(int i)
{
    static char name[16];
    snprintf(name, sizeof name, "case-%d", i);
    return name;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && strcmp(argv[1], "tick") == 0) {
        printf("tick %u\n", (unsigned)bios_tick_us);
        return 0;
    }
    if (argc < 5 || (argc - 3) % 2 != 0)
        return usage();
    const char *mode = argv[1];
    const int cases = (argc - 3) / 2;
    char **programs = argv + 3;
    if (strcmp(mode, "idle") == 0) {
        measure_idle(atof(argv[2]), programs[0], programs[1]);
        return 0;
    }
    if (strcmp(mode, "time") != 0)
        return usage();
    const int runs = atoi(argv[2]);
    // Each case runs in a folder of its own, so that each run replaces the
    // record its case left there: a default run after a custom one would
    // also have to cut the longer file, and the cases would be timed on
    // each other's files.
    for (int i = 0; i < cases; ++i)
        if (mkdir(case_folder(i), 0755) != 0 && errno != EEXIST)
            fail("mkdir");
    // Each round starts with the next program, so that none of them always
    // follows the same one (a chirping run leaves the processors idle).
    for (int run = 0; run < runs; ++run)
        for (int k = 0; k < cases; ++k) {
            const int i = (run + k) % cases;
            if (chdir(case_folder(i)) != 0)
                fail("chdir");
            time_one_run(i, run, programs[2 * i], programs[2 * i + 1]);
            if (chdir("..") != 0)
                fail("chdir");
        }
    return 0;
}
