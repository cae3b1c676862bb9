"""QUELT.INI is the earlier settings or exactly the new record, whatever happens.

Each case runs the real binary and checks the one promise: afterwards the
file holds its earlier bytes (or is still absent) and the status is 255, or
it holds exactly the new record and the status is 0, or the run died of a
signal with the file the one or the other. A run that ends with a status
leaves no other file behind; at a terminal, the terminal's mode is as it was.
"""
import concurrent.futures
import contextlib
import fcntl
import os
import re
import signal
import socket
import subprocess
import tempfile
import time
import unittest

from tests.expected import (BANNER, CANT_CREATE, CANT_WRITE, DEFAULT_RECORD, EARLIER, HEAD, NOBODY,
                            SAVED, as_user)
from tests.system.quelt import (BINARY, PtyRun, Workdir, binary_for_anyone, on_screen,
                               read_until_asked, run_piped)
from tests.system.store_fixtures import STORE_RUNS, strace

CUSTOM_KEYS = STORE_RUNS["custom into nothing"].keys
CUSTOM_RECORD = STORE_RUNS["custom into nothing"].record

# The runs whose every system call is made to fail in turn: over a file and
# into none, the default and a custom record.
FAULTED_RUNS = [STORE_RUNS["default over earlier"], STORE_RUNS["custom into nothing"]]

# The signals beyond those of a terminal and a pipe whose default action
# ends a process: the program handles each, and dies of it once the
# terminal has its mode back.
OTHER_ENDING_SIGNALS = [signal.SIGALRM, signal.SIGUSR1, signal.SIGUSR2, signal.SIGVTALRM,
                        signal.SIGPROF, signal.SIGXCPU, signal.SIGIO, signal.SIGPWR,
                        signal.SIGSTKFLT, signal.SIGSYS, signal.SIGTRAP, signal.SIGABRT,
                        signal.SIGRTMIN, signal.SIGRTMAX]

SYSCALL = re.compile(r"^\d+\s+([a-z0-9_]+)\((.*)$")


def files_beside(wd):
    """What the directory holds besides QUELT.INI."""
    return sorted(set(os.listdir(wd.path)) - {"QUELT.INI"})


def run_at_a_terminal(wd, keys, prefix=()):
    """Runs the binary at a pseudo-terminal, giving the keys once it asks or
    has ended; returns (status, whether the mode came back, screen)."""
    run = PtyRun(wd.path, prefix=prefix)
    try:
        deadline = time.monotonic() + 5
        while (run.proc.poll() is None and not run.screen.endswith(on_screen(HEAD))
               and time.monotonic() < deadline):
            run.read_for(0.02)
        if run.proc.poll() is None:
            run.send(keys)
        try:
            status = run.wait(timeout=10)
            mode_kept = run.mode_now() == run.mode_before
        except subprocess.TimeoutExpired:
            # Not in single-key mode (its set-up failed), the terminal keeps
            # the keys for a whole line: the terminal goes away instead.
            mode_kept = run.mode_now() == run.mode_before
            run.hang_up()
            status = run.wait(timeout=20)
        return status, mode_kept, run.screen
    finally:
        run.close()


def traced_calls(keys, earlier):
    """The system calls of an undisturbed run, in order, as (name,
    arguments), and where the program's own begin: at its first look at its
    standard descriptors, once the C library has set itself up."""
    with Workdir() as wd, tempfile.NamedTemporaryFile("r") as log:
        if earlier is not None:
            wd.write_ini(earlier)
        status, _, _ = run_at_a_terminal(wd, keys, strace(log=log.name))
        assert status == 0, status
        calls = []
        for line in log:
            match = SYSCALL.match(line)
            if match and match.group(1) != "exit_group":
                calls.append((match.group(1), match.group(2)))
        first = next(i for i, (call, args) in enumerate(calls)
                     if call == "fcntl" and args.startswith("0, F_GETFD"))
        return calls, first


class SystemCallFaults(unittest.TestCase):
    """Every system call of a whole run in turn fails, or brings SIGKILL or
    SIGTERM with it; the run is at a terminal."""

    def run_case(self, keys, earlier, injection):
        with Workdir() as wd:
            if earlier is not None:
                wd.write_ini(earlier)
            status, mode_kept, _ = run_at_a_terminal(wd, keys, strace(injection))
            stored, left = wd.read_ini(), files_beside(wd)
            again = None
            if left and status < 0:
                # A stray of a killed run changes nothing for the next one.
                again = run_piped(keys, wd.path)[1], wd.read_ini(), files_beside(wd)
            return status, mode_kept, stored, left, again

    def test_each_call_fails_or_is_killed(self):
        for name, keys, earlier, record in FAULTED_RUNS:
            calls, first = traced_calls(keys, earlier)
            names = [call for call, _ in calls]
            held = next(i for i, (call, args) in enumerate(calls)
                        if call == "rt_sigprocmask" and args.startswith("SIG_BLOCK"))
            renamed = next(i for i, call in enumerate(names) if call.startswith("rename"))
            restored = max(i for i, (call, args) in enumerate(calls)
                           if call == "ioctl" and "TCSETS" in args)
            # (injection, the file expected, the status expected (None:
            # either), whether the terminal's mode must come back)
            cases = []
            for index, call in enumerate(names):
                if index < first:
                    continue
                nth = names[:index + 1].count(call)
                # Failing to put the terminal's mode back leaves it changed.
                restoring = index == restored
                cases.append((f"{call}:error=EIO:when={nth}", None, None, not restoring))
                # SIGKILL leaves no chance to put the terminal's mode back.
                cases.append((f"{call}:signal=KILL:when={nth}",
                              earlier if index <= renamed else record, -signal.SIGKILL, False))
                # SIGTERM waits only while the new file takes the old one's
                # name; before that it takes the new file away.
                cases.append((f"{call}:signal=TERM:when={nth}",
                              earlier if index < held else record, -signal.SIGTERM, True))
            with concurrent.futures.ThreadPoolExecutor(8) as pool:
                results = pool.map(lambda case: self.run_case(keys, earlier, case[0]), cases)
                for (injection, *wanted), result in zip(cases, results):
                    with self.subTest(run=name, inject=injection):
                        self.assert_one_or_the_other(result, earlier, record, *wanted)

    def assert_one_or_the_other(self, result, earlier, record, file_wanted, status_wanted,
                                mode_must_stay):
        status, mode_kept, stored, left, again = result
        if mode_must_stay:
            self.assertTrue(mode_kept, "terminal mode changed")
        if status == 0:
            self.assertEqual(stored, record)
        elif status == 255:
            self.assertEqual(stored, earlier)
        else:
            self.assertLess(status, 0, "neither 0, 255 nor a signal")
            self.assertIn(stored, (earlier, record))
        if status_wanted is not None:
            self.assertEqual((status, stored), (status_wanted, file_wanted))
        if status != -signal.SIGKILL:
            self.assertEqual(left, [], "files left beside QUELT.INI")
        for stray in left:
            self.assertTrue(stray.startswith(".QUELT.INI."), stray)
        if again is not None:
            self.assertEqual(again, (0, record, left))


class Signals(unittest.TestCase):
    def test_other_ending_signals_end_the_run_with_the_file_kept(self):
        for sig in OTHER_ENDING_SIGNALS:
            with self.subTest(signal.Signals(sig).name), Workdir() as wd:
                wd.write_ini(EARLIER)
                run = PtyRun(wd.path)
                try:
                    run.read_until(on_screen(HEAD))
                    run.proc.send_signal(sig)
                    self.assertEqual(run.wait(), -sig)
                    self.assertEqual(run.mode_now(), run.mode_before)
                finally:
                    run.close()
                self.assertEqual((wd.read_ini(), os.listdir(wd.path)), (EARLIER, ["QUELT.INI"]))


class Descriptors(unittest.TestCase):
    """Standard descriptors closed, or input left non-blocking, by the parent."""

    def run_closed(self, closed, keys, earlier):
        with Workdir() as wd:
            if earlier is not None:
                wd.write_ini(earlier)
            read_end, write_end = os.pipe()
            os.write(write_end, keys)
            os.close(write_end)

            def close_them():
                for fd in closed:
                    os.close(fd)
            p = subprocess.run([BINARY], stdin=read_end, stdout=subprocess.DEVNULL,
                               cwd=wd.path, preexec_fn=close_them, timeout=30)
            os.close(read_end)
            return p.returncode, wd.read_ini(), files_beside(wd)

    def test_closed_standard_descriptors(self):
        # (closed, keys, earlier, status, file afterwards)
        cases = [
            ((1,), b"Y", EARLIER, 0, DEFAULT_RECORD),
            ((1,), b"N", EARLIER, 255, EARLIER),
            ((1, 2), b"N", None, 255, None),
            ((0,), b"Y", EARLIER, 255, EARLIER),
            ((0, 1, 2), b"Y", None, 255, None),
        ]
        for closed, keys, earlier, status, stored in cases:
            with self.subTest(closed=closed, keys=keys, earlier=earlier is not None):
                self.assertEqual(self.run_closed(closed, keys, earlier), (status, stored, []))

    def test_non_blocking_input_waits_for_the_key(self):
        with Workdir() as wd:
            wd.write_ini(EARLIER)
            read_end, write_end = os.pipe()
            fcntl.fcntl(read_end, fcntl.F_SETFL, fcntl.fcntl(read_end, fcntl.F_GETFL) | os.O_NONBLOCK)
            p = subprocess.Popen([BINARY], stdin=read_end, stdout=subprocess.PIPE, cwd=wd.path)
            os.close(read_end)
            try:
                time.sleep(0.3)
                self.assertIsNone(p.poll(), "ended before any key")
                os.write(write_end, b"Y")
                os.close(write_end)
                out, _ = p.communicate(timeout=30)
            finally:
                p.kill()
                p.wait()
            self.assertEqual((out.decode(), p.returncode, wd.read_ini()), (HEAD + SAVED, 0, DEFAULT_RECORD))


class TwoRunsAtOnce(unittest.TestCase):
    def test_later_store_wins_whole(self):
        # The first run is held back at its write of the new file while the
        # second stores all of its own.
        with Workdir() as wd:
            wd.write_ini(EARLIER)
            first = subprocess.Popen(strace("pwrite64:delay_enter=1000000") + [BINARY],
                                     stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, cwd=wd.path)
            first.stdin.write(b"Y")
            first.stdin.close()
            time.sleep(0.3)
            _, second_status = run_piped(CUSTOM_KEYS, wd.path)
            self.assertEqual(wd.read_ini(), CUSTOM_RECORD)
            self.assertEqual((first.wait(timeout=30), second_status), (0, 0))
            self.assertEqual((wd.read_ini(), os.listdir(wd.path)), (DEFAULT_RECORD, ["QUELT.INI"]))


class WhatQueltIniIs(unittest.TestCase):
    """Files of every kind under the name, and what a store does to them."""

    def test_not_a_regular_file_is_refused_at_once(self):
        def fifo(path):
            os.mkfifo(path)

        def unix_socket(path):
            s = socket.socket(socket.AF_UNIX)
            s.bind(path)
            return s

        def link_to(target):
            return lambda path: os.symlink(target, path)
        for name, make in (("fifo", fifo), ("socket", unix_socket), ("directory", os.mkdir),
                           ("link to /dev/null", link_to("/dev/null")),
                           ("link to /dev/full", link_to("/dev/full")),
                           ("link to a directory", link_to("."))):
            with self.subTest(name), Workdir() as wd:
                kept = make(wd.ini)
                before = sorted(os.listdir(wd.path))
                out, rc = run_piped(b"Y", wd.path, timeout=10)
                self.assertEqual((out, rc), (BANNER + CANT_CREATE, 255))
                self.assertEqual(sorted(os.listdir(wd.path)), before)
                if kept is not None:
                    kept.close()

    def test_mode_and_owner_are_kept(self):
        with Workdir() as wd:
            wd.write_ini(EARLIER)
            os.chmod(wd.ini, 0o604)
            os.chown(wd.ini, NOBODY, NOBODY)
            out, rc = run_piped(b"Y", wd.path)
            st = os.stat(wd.ini)
            self.assertEqual((rc, wd.read_ini()), (0, DEFAULT_RECORD))
            self.assertEqual((st.st_mode & 0o7777, st.st_uid, st.st_gid), (0o604, NOBODY, NOBODY))

    def test_symlink_stays_a_link_to_the_replaced_file(self):
        for target, earlier in (("settings/real.ini", EARLIER), ("settings/new.ini", None)):
            with self.subTest(target=target), Workdir() as wd:
                directory = os.path.join(wd.path, "settings")
                os.mkdir(directory)
                real = os.path.join(wd.path, target)
                if earlier is not None:
                    with open(real, "wb") as f:
                        f.write(earlier)
                os.symlink(target, wd.ini)
                out, rc = run_piped(b"Y", wd.path)
                self.assertEqual((out, rc), (HEAD + SAVED, 0))
                self.assertEqual(os.readlink(wd.ini), target)
                with open(real, "rb") as f:
                    self.assertEqual(f.read(), DEFAULT_RECORD)
                self.assertEqual(os.listdir(directory), [os.path.basename(target)])

    def test_hard_link_keeps_the_old_content(self):
        with Workdir() as wd:
            wd.write_ini(EARLIER)
            other = os.path.join(wd.path, "other.ini")
            os.link(wd.ini, other)
            self.assertEqual(run_piped(b"Y", wd.path)[1], 0)
            with open(other, "rb") as f:
                self.assertEqual((wd.read_ini(), f.read()), (DEFAULT_RECORD, EARLIER))

    def test_unwritable_directory_writes_in_place(self):
        # The directory takes no new file for nobody; the file itself is theirs.
        with Workdir() as wd:
            wd.write_ini(EARLIER)
            os.chown(wd.ini, NOBODY, NOBODY)
            inode = os.stat(wd.ini).st_ino
            os.chmod(wd.path, 0o755)
            for keys, record in ((CUSTOM_KEYS, CUSTOM_RECORD), (b"Y", DEFAULT_RECORD)):
                with self.subTest(keys=keys):
                    p = subprocess.run(as_user(NOBODY, [binary_for_anyone()]), input=keys, stdout=subprocess.DEVNULL,
                                       cwd=wd.path, timeout=30)
                    self.assertEqual((p.returncode, wd.read_ini()), (0, record))
                    self.assertEqual((os.stat(wd.ini).st_ino, os.listdir(wd.path)),
                                     (inode, ["QUELT.INI"]))


class WhatTheUserSet(unittest.TestCase):
    """ACLs, extended attributes and file attributes on QUELT.INI and its
    directory, as root."""

    def test_acl_and_extended_attributes_are_kept(self):
        with Workdir() as wd:
            wd.write_ini(EARLIER)
            os.chmod(wd.ini, 0o640)
            subprocess.run(["setfacl", "-m", f"u:{NOBODY}:rw", wd.ini], check=True)
            os.setxattr(wd.ini, "user.note", b"kept")
            acl_before = os.getxattr(wd.ini, "system.posix_acl_access")
            # The ACL's mask stands in the group bits.
            mode_before = os.stat(wd.ini).st_mode
            self.assertEqual(run_piped(CUSTOM_KEYS, wd.path)[1], 0)
            self.assertEqual((wd.read_ini(), files_beside(wd)), (CUSTOM_RECORD, []))
            self.assertEqual(os.getxattr(wd.ini, "system.posix_acl_access"), acl_before)
            self.assertEqual(os.getxattr(wd.ini, "user.note"), b"kept")
            self.assertEqual(os.stat(wd.ini).st_mode, mode_before)

    def test_what_cannot_be_carried_over_is_written_in_place(self):
        with Workdir() as wd:
            wd.write_ini(EARLIER)
            os.setxattr(wd.ini, "user.note", b"kept")
            inode = os.stat(wd.ini).st_ino
            p = subprocess.run(strace("fsetxattr:error=EPERM") + [BINARY], input=b"Y",
                               stdout=subprocess.DEVNULL, cwd=wd.path, timeout=30)
            self.assertEqual((p.returncode, wd.read_ini(), files_beside(wd)), (0, DEFAULT_RECORD, []))
            self.assertEqual((os.stat(wd.ini).st_ino, os.getxattr(wd.ini, "user.note")),
                             (inode, b"kept"))

    @contextlib.contextmanager
    def chattr(self, flag, path):
        """The file attribute set for the block, and taken off again before
        the directory is removed."""
        if subprocess.run(["chattr", flag, path], stderr=subprocess.DEVNULL).returncode != 0:
            self.skipTest("this file system takes no file attributes")
        try:
            yield
        finally:
            subprocess.run(["chattr", flag.replace("+", "-"), path], check=True)

    def test_append_only_or_immutable_file_is_refused_at_once(self):
        for flag in ("+a", "+i"):
            with self.subTest(flag), Workdir() as wd:
                wd.write_ini(EARLIER)
                with self.chattr(flag, wd.ini):
                    self.assertEqual(run_piped(b"Y", wd.path), (BANNER + CANT_CREATE, 255))
                    self.assertEqual((wd.read_ini(), files_beside(wd)), (EARLIER, []))

    def test_append_only_directory_takes_the_record_without_a_rename(self):
        for keys, earlier, record in ((b"Y", EARLIER, DEFAULT_RECORD),
                                      (CUSTOM_KEYS, None, CUSTOM_RECORD)):
            with self.subTest(earlier=earlier is not None), Workdir() as wd:
                if earlier is not None:
                    wd.write_ini(earlier)
                inode = os.stat(wd.ini).st_ino if earlier is not None else None
                with self.chattr("+a", wd.path):
                    self.assertEqual(run_piped(keys, wd.path)[1], 0)
                    self.assertEqual((wd.read_ini(), files_beside(wd)), (record, []))
                if inode is not None:
                    self.assertEqual(os.stat(wd.ini).st_ino, inode)


REPLACED = b"another program's settings"


class ChangedWhileAQuestionWaits(unittest.TestCase):
    """Another program replaces or removes QUELT.INI while the run waits at
    its first question; the store goes by the name as it is then."""

    def replace(self, wd, owner):
        other = os.path.join(wd.path, "other")
        with open(other, "wb") as f:
            f.write(REPLACED)
        os.chown(other, owner, owner)
        os.rename(other, wd.ini)

    def test_the_store_follows_the_name(self):
        # (the run's way, user, change, owner of the file put in its place,
        # status, screen after the offer, file afterwards)
        cases = [
            ("rename", None, "replace", 0, 0, SAVED, DEFAULT_RECORD),
            ("rename", None, "remove", None, 0, SAVED, DEFAULT_RECORD),
            ("in place", NOBODY, "replace with one the user may write", NOBODY, 0, SAVED,
             DEFAULT_RECORD),
            ("in place", NOBODY, "replace with one the user may not write", 0, 255, CANT_WRITE,
             REPLACED),
            ("in place", NOBODY, "remove", None, 255, CANT_WRITE, None),
        ]
        for way, user, change, owner, status, screen, stored in cases:
            with self.subTest(way=way, change=change), Workdir() as wd:
                wd.write_ini(EARLIER)
                if user is not None:
                    # The directory takes no new file for that user; the file is theirs.
                    os.chown(wd.ini, user, user)
                cmd = [BINARY] if user is None else as_user(user, [binary_for_anyone()])
                p = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     cwd=wd.path)
                try:
                    read_until_asked(p)
                    if owner is None:
                        os.remove(wd.ini)
                    else:
                        self.replace(wd, owner)
                    out, _ = p.communicate(b"Y", timeout=30)
                finally:
                    p.kill()
                    p.wait()
                self.assertEqual((p.returncode, out.decode(), wd.read_ini(), files_beside(wd)),
                                 (status, screen, stored, []))


class HeldLock(unittest.TestCase):
    """A write in place waits a while for another program's lock, and can
    still be left with the quit key."""

    def test_lock_held_by_another_program(self):
        for keys_after, status in ((b"\x1c", -signal.SIGQUIT), (b"", 255)):
            with self.subTest(quit=bool(keys_after)), Workdir() as wd:
                wd.write_ini(EARLIER)
                os.chown(wd.ini, NOBODY, NOBODY)
                with open(wd.ini, "rb") as holder:
                    fcntl.flock(holder, fcntl.LOCK_SH)
                    run = PtyRun(wd.path, user=NOBODY)
                    try:
                        run.read_until(on_screen(HEAD))
                        run.send(b"Y")
                        time.sleep(0.5)
                        self.assertIsNone(run.proc.poll(), "the store did not wait for the lock")
                        run.send(keys_after)
                        self.assertEqual(run.wait(timeout=15), status)
                        self.assertEqual(run.mode_now(), run.mode_before)
                    finally:
                        run.close()
                self.assertEqual((wd.read_ini(), files_beside(wd)), (EARLIER, []))
                if status == 255:
                    self.assertTrue(run.screen.endswith(on_screen(CANT_WRITE)), run.screen)


class PlantedSymlink(unittest.TestCase):
    """Root runs in a sticky directory anyone may write to, where another user
    put a QUELT.INI link; whatever the kernel's protected_symlinks says."""

    def test_link_of_another_user_is_refused(self):
        with Workdir() as wd, tempfile.TemporaryDirectory() as elsewhere:
            os.chmod(wd.path, 0o1777)
            precious = os.path.join(elsewhere, "precious")
            with open(precious, "wb") as f:
                f.write(EARLIER)
            missing = os.path.join(elsewhere, "missing")
            for name, target in (("existing target", precious), ("dangling", missing)):
                with self.subTest(name):
                    subprocess.run(as_user(NOBODY, ["ln", "-sfn", target, wd.ini]), check=True)
                    out, rc = run_piped(b"Y", wd.path)
                    self.assertEqual((out, rc), (BANNER + CANT_CREATE, 255))
                    with open(precious, "rb") as f:
                        self.assertEqual(f.read(), EARLIER)
                    self.assertFalse(os.path.lexists(missing))
            # Root's own link there is followed.
            os.remove(wd.ini)
            os.symlink(precious, wd.ini)
            self.assertEqual(run_piped(b"Y", wd.path)[1], 0)
            with open(precious, "rb") as f:
                self.assertEqual(f.read(), DEFAULT_RECORD)


class FullDisk(unittest.TestCase):
    """A small file system of its own, filled up; as root only."""

    def test_full_file_system_keeps_the_earlier_settings(self):
        with Workdir() as wd:
            if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", wd.path],
                              stderr=subprocess.DEVNULL).returncode != 0:
                self.skipTest("no tmpfs can be mounted here")
            try:
                wd.write_ini(EARLIER)
                filler = os.open(os.path.join(wd.path, "filler"), os.O_WRONLY | os.O_CREAT)
                try:
                    while os.write(filler, b"\0" * 4096) > 0:
                        pass
                except OSError:
                    pass
                os.close(filler)
                for keys, screen in ((b"Y", HEAD + CANT_WRITE), (CUSTOM_KEYS, None)):
                    with self.subTest(keys=keys):
                        out, rc = run_piped(keys, wd.path)
                        self.assertEqual(rc, 255)
                        if screen is not None:
                            self.assertEqual(out, screen)
                        self.assertEqual(wd.read_ini(), EARLIER)
                        self.assertEqual(sorted(os.listdir(wd.path)), ["QUELT.INI", "filler"])
            finally:
                subprocess.run(["umount", wd.path], check=True)


if __name__ == "__main__":
    unittest.main()
