// QUELT.INI on a POSIX file system: the ways of writing the record, and the
// platform's file operations that choose among them. What the user is told
// of the store (its steps, what a failure, a signal, a kill or a power cut
// leaves, what the new file takes over, where the record goes in place) is
// the manual's FILE FORMAT; here is why it is built so.
//
// The store's states, in order, with what its variables hold in each:
// given_name, the name the open was given; reserved and reserved_count,
// the descriptors kept for the store; unfinished_directory and
// unfinished_name, the new file, which the signal handlers read
// (remove_unfinished_file) to take it away. unfinished_directory is -1
// wherever the store has no new file under way, and a handler then
// removes nothing.
//
//   nothing made   The open (file_open_keeping_contents) sets given_name,
//                  plans the store (plan_the_store, target.cpp), so that a
//                  refusal comes before the first question, and fills
//                  reserved with the plan's directory and copies of it,
//                  descriptors_at_the_peak in all, so that the store never
//                  gives up the rename for want of a descriptor.
//                  unfinished_directory is -1: a run that ends now has
//                  nothing to take away.
//   planned        The store (file_store_and_close) closes the reserved
//                  descriptors (reserved_count 0) and plans again, from
//                  the name as it is then, so that a file replaced, removed
//                  or re-pointed meanwhile is not written behind the user's
//                  back. write_the_record, the one place that chooses,
//                  takes one of the ways (store_rules.h), or, with no file
//                  to write over in a directory that renames nothing,
//                  create_directly. unfinished_directory is still -1.
//   new file       rename_new_file's. unfinished_name is set to a new
//                  name, and only then unfinished_directory to the target's
//                  directory, before the file is made, so that a signal at
//                  any moment of its making takes it away; a try that fails
//                  sets it back to -1 before the next name (in the moment
//                  after a try that finds the name taken, a handler would
//                  remove the other file of that name, which the random
//                  letters make all but impossible). The file is given what the user set on
//                  the old one (carry_over.cpp), written, synced and
//                  renamed over QUELT.INI; unfinished_directory is -1 again
//                  in the step of the rename, with the signals blocked.
//                  Where the rename would lose some of what was set or
//                  cannot replace the file (not_by_renaming), it is -1
//                  before the new file is removed, and the record is
//                  written in place.
//   locked         write_in_place's file, opened and found the planned one,
//                  once another program's lock is waited out: written and
//                  synced. unfinished_directory is -1: the store made
//                  nothing, and the old file is no handler's to remove.
//   replaced       The carry-over or a look of write_in_place finds the
//                  name leading elsewhere than planned (file_replaced):
//                  unfinished_directory is -1, what was made goes, and the
//                  store is planned again.
//   done, failed   QUELT.INI is the new record, or the old settings but
//                  where a write in place or a creation failed halfway, and
//                  nothing the store made is left beside it:
//                  unfinished_directory is -1 and reserved empty, as after
//                  a run that leaves the file unchanged
//                  (file_close_unchanged).
#include "platform/platform.h"
#include "platform/posix/linux/store/settings_storage.h"
#include "platform/posix/linux/process/clock.h"
#include "platform/posix/linux/process/signals.h"
#include "platform/posix/linux/store/carry_over.h"
#include "platform/posix/linux/store/target.h"
#include "platform/store_rules.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace {

// Another program's lock of a write in place is waited out once for the
// whole store, however many plans it takes (store_rules.h).
const int64_t held_file_wait_ns = held_file_wait_ms * ns_per_ms;
const int64_t held_file_pause_ns = 20 * ns_per_ms;

const char *given_name = "";

// The most descriptors the store holds at once, counted from the code: the
// target's directory (plan_the_store), the new file (create_new_file),
// and, in the carry-over of a file the user may not read, the directory to
// come back to and the old file opened for its flags (carry_over_by_name,
// old_flags). A plan holds at most two (the directory, which it also
// lists, and the next directory of a link or the kernel's
// protected_regular setting), the carry-over of a file it reads three (the
// old file instead of the last two), the sync of the directory two
// (through the target's own), a write in place two, a direct creation two.
const int descriptors_at_the_peak = 4;

// Those descriptors, held from the open to the store and closed on exec.
int reserved[descriptors_at_the_peak];
int reserved_count = 0;

void release_the_reserved_descriptors()
{
    while (reserved_count > 0)
        close(reserved[--reserved_count]);
}

// The plan's directory, which the open holds already, and copies of it;
// all of them closed again where there are not enough. The copies are made
// by the system call itself: musl's fcntl follows a close-on-exec request
// with an F_SETFD of its own, for kernels before 2.6.24 that ignore the
// request, and would double the calls; O_PATH, which the store needs
// anyway, came in 2.6.39.
bool reserve_descriptors(int first)
{
    reserved[reserved_count++] = first;
    while (reserved_count < descriptors_at_the_peak) {
        const int copy = (int)syscall(SYS_fcntl, first, F_DUPFD_CLOEXEC, 0);
        if (copy < 0) {
            release_the_reserved_descriptors();
            return false;
        }
        reserved[reserved_count++] = copy;
    }
    return true;
}

// The new file while it is being made, for remove_unfinished_file.
volatile sig_atomic_t unfinished_directory = -1;
char unfinished_name[48];

bool write_all(int fd, const uint8_t *bytes, uint16_t count)
{
    uint16_t done = 0;
    while (done < count) {
        const ssize_t n = pwrite(fd, bytes + done, count - done, done);
        if (n <= 0)
            return false;
        done = (uint16_t)(done + n);
    }
    return true;
}

// A sync is the one call of the store that is asked for again after EINTR.
// SA_RESTART does not cover it everywhere: a FUSE file system may answer the
// kernel's interrupt of a request with EINTR, which nothing restarts
// (fuse(4)), and a sync is the call long enough for a stop to land in.
bool synced(int (*sync)(int), int fd)
{
    int result;
    do
        result = sync(fd);
    while (result != 0 && errno == EINTR);
    return result == 0;
}

// Returns once the bytes written over the old file are on the disk.
// fdatasync rather than fsync: it writes the bytes and what reading them
// back needs (the size), and leaves out at most the file's times, as the
// owner, mode and attributes are the ones already on the disk.
bool sync_data(int fd)
{
    return synced(fdatasync, fd);
}

// Returns once a file the store made is on the disk whole: its bytes and
// its owner, mode, access list and attributes, which for the file renamed
// over QUELT.INI are what the user had set on the old one. fdatasync need
// not write those, as reading the bytes back does not need them; fsync
// does, and on a new file costs little more, as its size and blocks must
// be written either way.
bool sync_new_file(int fd)
{
    return synced(fsync, fd);
}

// The directory entry itself is on the disk once the directory is synced;
// a directory that may not be read, which the plan opened for its path
// alone (EBADF), is synced with its whole file system, through a file in it.
void sync_directory(const Target &target, int file_in_it)
{
    if (fsync(target.directory) != 0 && errno == EBADF)
        syncfs(file_in_it);
}

// A hidden name after the file's own, with random letters (store_rules.h):
// .QUELT.INI.XXXXXX, as the manual names it.
void make_new_name(char *name, int attempt)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    uint8_t noise[new_name_letters];
    if (getrandom(noise, sizeof noise, GRND_NONBLOCK) != (ssize_t)sizeof noise) {
        struct timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        mix_new_name_bytes(noise, (uint64_t)now.tv_sec * 1000000000u + (uint64_t)now.tv_nsec,
                           (uint32_t)getpid(), attempt);
    }
    const char *base = strrchr(given_name, '/');
    base = base == nullptr ? given_name : base + 1;
    size_t length = 0;
    name[length++] = '.';
    for (; *base != '\0' && length < 32; ++base)
        name[length++] = *base;
    name[length++] = '.';
    for (uint8_t byte : noise)
        name[length++] = letters[byte % (sizeof letters - 1)];
    name[length] = '\0';
}

// The name is known to the signal handlers before the file exists, so that
// a signal at any moment of its making takes it away again.
int create_new_file(const Target &target)
{
    // The old file's bits come later; until then nobody else may open it.
    const mode_t mode = target.exists ? 0600 : 0666;
    install_signal_handlers();
    for (int attempt = 0; attempt < tries_for_a_new_name; ++attempt) {
        make_new_name(unfinished_name, attempt);
        __atomic_signal_fence(__ATOMIC_SEQ_CST);  // the name before the flag
        unfinished_directory = target.directory;
        const int fd = openat(target.directory, unfinished_name,
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode);
        if (fd >= 0)
            return fd;
        unfinished_directory = -1;
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

void remove_new_file()
{
    const int directory = unfinished_directory;
    unfinished_directory = -1;
    unlinkat(directory, unfinished_name, 0);
}

Outcome failed_with_new_file(int fd, Outcome outcome)
{
    close(fd);
    remove_new_file();
    return outcome;
}

// The signals wait only while the name changes hands: a sync may take long,
// and a signal during it ends the run with the new file taken away.
Outcome rename_new_file(const Target &target, const uint8_t *bytes, uint16_t count)
{
    const int fd = create_new_file(target);
    if (fd < 0)
        return Outcome::failed;
    if (target.exists) {
        const Outcome carried = carry_over_what_the_user_set(target, fd);
        if (carried != Outcome::done)
            return failed_with_new_file(fd, carried);
    }
    // The new name needs no sync of its own: the rename replaces it, and the
    // directory's sync after the rename writes the entry that counts.
    if (!write_all(fd, bytes, count) || !sync_new_file(fd))
        return failed_with_new_file(fd, Outcome::failed);
    block_signals();
    const bool renamed =
        renameat(target.directory, unfinished_name, target.directory, target.name) == 0;
    const int error = errno;
    if (renamed)
        unfinished_directory = -1;
    unblock_signals();
    // EBUSY: a mount point that statx did not tell.
    if (!renamed)
        return failed_with_new_file(fd, error == EBUSY ? Outcome::not_by_renaming : Outcome::failed);
    // From here on QUELT.INI is the new record, whatever fails.
    sync_directory(target, fd);
    close(fd);
    return Outcome::done;
}

// Takes the lock of either kind that another program may hold on the
// whole file: a flock, and an fcntl record lock (as an open file
// description's lock, which conflicts with lockf and fcntl locks alike).
bool try_lock(int fd, bool &flocked, bool &record_locked)
{
    if (!flocked) {
        flocked = flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (!flocked && errno != EWOULDBLOCK)
            return false;
    }
    if (flocked && !record_locked) {
        struct flock whole = {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        record_locked = fcntl(fd, F_OFD_SETLK, &whole) == 0;
        if (!record_locked && errno != EAGAIN && errno != EACCES)
            return false;
    }
    return true;
}

// Another program's lock is waited out until the store's deadline, with the
// signals free and the quit key watched, so that either still ends the run.
bool lock(int fd, int64_t deadline)
{
    bool flocked = false;
    bool record_locked = false;
    for (;;) {
        if (!try_lock(fd, flocked, record_locked))
            return false;
        if (flocked && record_locked)
            return true;
        const int64_t now = monotonic_ns();
        if (now >= deadline)
            return false;
        wait_until(now + held_file_pause_ns < deadline ? now + held_file_pause_ns : deadline);
    }
}

// The record goes over the old file. This cannot promise what the rename
// does: a write or cut that fails halfway, a kill or a power cut between
// the write and the cut, leave the new record over the start of the old
// settings. What can be done is done: the file is the one planned, signals
// wait while it is written, a lock keeps a second run's store from mixing
// with this one, and the record is synced before it is reported stored.
// The holder of a lock waited for may have renamed a new file over this one
// or removed it meanwhile: once the lock is held, the name is looked at
// again, without following more links than the plan did, and where it no
// longer leads to this file the store is planned again.
Outcome write_in_place(const Target &target, const uint8_t *bytes, uint16_t count,
                       int64_t lock_deadline)
{
    const int fd = openat(target.directory, target.name,
                          O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return Outcome::failed;
    FileStatus opened;
    if (!read_status(fd, "", AT_EMPTY_PATH, opened) || !same_file(opened, target.file)) {
        close(fd);
        return Outcome::file_replaced;
    }
    install_signal_handlers();
    if (!lock(fd, lock_deadline)) {
        close(fd);
        return Outcome::failed;
    }
    // The size too is the one after the holder's changes.
    FileStatus named;
    if (!read_status(target.directory, target.name, AT_SYMLINK_NOFOLLOW, named)
        || !same_file(named, opened)) {
        close(fd);
        return Outcome::file_replaced;
    }
    block_signals();
    bool stored = write_all(fd, bytes, count) && (named.size <= count || ftruncate(fd, count) == 0);
    unblock_signals();
    stored = stored && sync_data(fd);
    return close(fd) == 0 && stored ? Outcome::done : Outcome::failed;
}

// A directory that renames nothing removes nothing either: once made, the
// file stays, so it is made and written while the signals wait.
Outcome create_directly(const Target &target, const uint8_t *bytes, uint16_t count)
{
    install_signal_handlers();
    block_signals();
    const int fd = openat(target.directory, target.name,
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
    bool stored = fd >= 0 && write_all(fd, bytes, count);
    unblock_signals();
    if (fd < 0)
        return Outcome::failed;
    stored = stored && sync_new_file(fd);
    // A failed sync of the directory fails no store, as after a rename: the
    // file holds the record and stays whatever the run does now (the
    // directory removes nothing), and only a power cut could lose it.
    if (stored)
        sync_directory(target, fd);
    return close(fd) == 0 && stored ? Outcome::done : Outcome::failed;
}

// The one place that chooses how the record is written: by the rename
// where the plan found the directory lets one replace the name, and in
// place where it does not, or where the rename would lose what the user set
// on the file or cannot replace it; with no file, in a directory that
// renames nothing, the file is created directly.
Outcome write_the_record(const Target &target, const uint8_t *bytes, uint16_t count,
                         int64_t lock_deadline)
{
    if (!target.may_rename)
        return target.exists ? write_in_place(target, bytes, count, lock_deadline)
                             : create_directly(target, bytes, count);
    const Outcome renamed = rename_new_file(target, bytes, count);
    if (renamed == Outcome::not_by_renaming)
        return write_in_place(target, bytes, count, lock_deadline);
    return renamed;
}

}  // namespace

int file_open_keeping_contents(const char *name)
{
    given_name = name;
    Target target;
    if (!plan_the_store(target, AT_FDCWD, name)) {
        if (target.directory >= 0)
            close(target.directory);
        return -1;
    }
    return reserve_descriptors(target.directory) ? 0 : -1;
}

int file_store_and_close(int handle, const uint8_t *bytes, uint16_t count)
{
    if (handle != 0)
        return -1;
    release_the_reserved_descriptors();
    // Another run's store may replace the file between the plan and the
    // rename: the store is planned again from the name as it is then, in
    // the current directory, which is the one the store began in whenever
    // it plans again: the carry-over that changes it for a while comes back
    // to it or fails the store (carry_over_by_name).
    const int64_t lock_deadline = monotonic_ns() + held_file_wait_ns;
    Outcome outcome = Outcome::file_replaced;
    for (int plan = 0; plan < most_plans && outcome == Outcome::file_replaced; ++plan) {
        Target target;
        outcome = plan_the_store(target, AT_FDCWD, given_name)
                      ? write_the_record(target, bytes, count, lock_deadline)
                      : Outcome::failed;
        if (target.directory >= 0)
            close(target.directory);
    }
    return outcome == Outcome::done ? 0 : -1;
}

int file_close_unchanged(int handle)
{
    release_the_reserved_descriptors();
    return handle == 0 ? 0 : -1;
}

void remove_unfinished_file()
{
    if (unfinished_directory >= 0)
        unlinkat(unfinished_directory, unfinished_name, 0);
}
