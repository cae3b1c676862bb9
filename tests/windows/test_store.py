"""The store of queltcfg.exe: the test build writes down each file call of
the store and fails the one it is told to (fault_shim.cpp); the real
program is traced, and failed, by strace on wine's processes and its
server, which does the rename. A file held by another program is held by
one (file_holder.cpp); the console's control events are delivered by the
test build."""
import concurrent.futures
import os
import re
import subprocess
import tempfile
import threading
import unittest

from tests.dos.dosbox import dos_screen
from tests.expected import BANNER, CANT_CREATE, DEFAULT_RECORD, EARLIER, RUN, TEXT_CUSTOM
from tests.posix.quelt import Workdir, read_or_none
from tests.windows.wine import (HOLDER, PROGRAM, TEST_BUILD, WINE, WINESERVER, environment, run,
                                run_all, windows_path)

CUSTOM = RUN["text"]
ACCESS_DENIED, SHARING_VIOLATION, LOCK_VIOLATION, GEN_FAILURE = 5, 32, 33, 31
HANDLE_DISK_FULL, DISK_FULL = 39, 112
CTRL_C, CTRL_BREAK, CTRL_CLOSE = 0, 1, 2


def calls(err):
    """The store's file calls in order, as (call, names...) tuples."""
    return [tuple(line.split()) for line in err.decode().splitlines()
            if not line.startswith(("chirp", "refused", "console", "replace"))]


def refusals(err):
    """The errors the system itself gave, as (call, error) tuples."""
    return [(words[1], int(words[2])) for words in map(str.split, err.decode().splitlines())
            if words[0] == "refused"]


def store_part(trace):
    """The calls after the last question: the store's own. The open before
    the first question ends with its probe closed."""
    starts = [i for i, call in enumerate(trace) if call[0] == "GetFileAttributesW"]
    return trace[starts[-1]:]


class Workdirs(unittest.TestCase):
    def workdir(self, earlier=EARLIER):
        return self.enterContext(Workdir(earlier))


class Order(Workdirs):
    def test_the_new_file_is_flushed_and_closed_before_the_rename_then_the_folder_flushed(self):
        wd = self.workdir()
        out, err, status = run(TEST_BUILD, CUSTOM.keys, wd.path)
        self.assertEqual((out, status, wd.read_ini()), (dos_screen(CUSTOM.screen), 0, CUSTOM.record))
        trace = store_part(calls(err))
        files = [call for call in trace if call[0] in
                 ("WriteFile", "FlushFileBuffers", "CloseHandle", "MoveFileExW")]
        # The close of QUELT.INI just before the rename ends the second look.
        self.assertEqual(files[-7:], [
            ("WriteFile", "new"), ("FlushFileBuffers", "new"), ("CloseHandle", "new"),
            ("CloseHandle", "QUELT.INI"), ("MoveFileExW", "new", "QUELT.INI"),
            ("FlushFileBuffers", "folder"), ("CloseHandle", "folder")])
        # Nothing is open at the rename: every handle on the old file or the
        # new one is closed.
        rename = trace.index(("MoveFileExW", "new", "QUELT.INI"))
        opened = [call[1] for call in trace[:rename] if call[0] == "CreateFileW"]
        closed = [call[1] for call in trace[:rename] if call[0] == "CloseHandle"]
        self.assertEqual(sorted(opened), sorted(closed))
        self.assertEqual(os.listdir(wd.path), ["QUELT.INI"])


class Faults(Workdirs):
    def cases(self, earlier):
        """Every call of a store that succeeds, each to be failed in a run of
        its own: (the call, which of its kind, whether it comes before the
        first question, whether it is a step of the new file up to the
        rename)."""
        _, err, _ = run(TEST_BUILD, CUSTOM.keys, self.workdir(earlier).path)
        trace = calls(err)
        store_from = len(trace) - len(store_part(trace))
        rename = trace.index(("MoveFileExW", "new", "QUELT.INI"))
        seen, cases = {}, []
        for index, call in enumerate(trace):
            seen[call[0]] = seen.get(call[0], 0) + 1
            on_the_new_file = call[1] == "new" and store_from <= index <= rename and call[0] in (
                "WriteFile", "FlushFileBuffers", "CloseHandle", "MoveFileExW")
            cases.append((call, seen[call[0]], index < store_from, on_the_new_file))
        return cases

    def check_each_call(self, earlier):
        """The file is the old one or exactly the new record, nothing else
        is left, and the status is 0 for the record alone. A call of the
        open may refuse the run, or leave the store to find out; a step of
        the new file that fails keeps the old one."""
        cases = self.cases(earlier)
        dirs = [self.workdir(earlier) for _ in cases]
        # A failure that no wait for a held file mends.
        results = run_all([(TEST_BUILD, CUSTOM.keys, wd.path,
                            {"QUELT_FAULT": f"{call[0]} {number} {GEN_FAILURE}"})
                           for (call, number, _, _), wd in zip(cases, dirs)])
        for (call, number, at_open, on_the_new_file), wd, (out, _, status) in zip(
                cases, dirs, results):
            with self.subTest(" ".join(call), number=number, earlier=earlier is not None):
                ini = wd.read_ini()
                self.assertEqual(os.listdir(wd.path), [] if ini is None else ["QUELT.INI"])
                if at_open and out == dos_screen(BANNER + CANT_CREATE):
                    self.assertEqual((status, ini), (255, earlier))
                    continue
                self.assertEqual(out, dos_screen(TEXT_CUSTOM))
                self.assertIn(ini, (earlier, CUSTOM.record))
                self.assertEqual(status, 0 if ini == CUSTOM.record else 255)
                if on_the_new_file:
                    self.assertEqual((ini, status), (earlier, 255))

    def test_each_call_failed_over_an_earlier_file(self):
        self.check_each_call(EARLIER)

    def test_each_call_failed_where_there_was_no_file(self):
        self.check_each_call(None)


class HeldFile(Workdirs):
    """Refusals made by the test build: the calls of the start and of the
    store, refused a few times, then for good."""
    # (the call refused, which of its kind, the error): the start's probe,
    # the store's look at the file (a file pending deletion is refused so),
    # its look at the access list, and the rename.
    WAITED_FOR = [
        ("CreateFileW", 2, SHARING_VIOLATION),
        ("CreateFileW", 2, LOCK_VIOLATION),
        ("GetFileAttributesW", 2, ACCESS_DENIED),
        ("CreateFileW", 3, SHARING_VIOLATION),
        ("MoveFileExW", 1, SHARING_VIOLATION),
        ("MoveFileExW", 1, ACCESS_DENIED),
    ]

    def test_a_refusal_for_a_held_file_is_waited_for(self):
        cases = [(case, self.workdir()) for case in self.WAITED_FOR]
        results = run_all([(TEST_BUILD, CUSTOM.keys, wd.path,
                            {"QUELT_FAULT": f"{call} {number} {error} 3"})
                           for (call, number, error), wd in cases])
        for ((call, number, error), wd), (out, err, status) in zip(cases, results):
            with self.subTest(call, number=number, error=error):
                self.assertEqual((out, status, wd.read_ini(), os.listdir(wd.path)),
                                 (dos_screen(CUSTOM.screen), 0, CUSTOM.record, ["QUELT.INI"]))
                refused = [c for c in calls(err) if c[0] == call and c[-1] == "failed"]
                self.assertEqual(len(refused), 3)
                # By the rename still: a held file is no reason to write in
                # place.
                self.assertIn(("MoveFileExW", "new", "QUELT.INI"), calls(err))

    def test_for_five_seconds_at_most(self):
        """Refused for good: the run ends as a failed store, or at the
        start as a refusal, once the wait is over."""
        cases = [(case, self.workdir()) for case in self.WAITED_FOR]
        results = run_all([(TEST_BUILD, CUSTOM.keys, wd.path,
                            {"QUELT_FAULT": f"{call} {number} {error} 1000000"})
                           for (call, number, error), wd in cases])
        for ((call, number, error), wd), (out, err, status) in zip(cases, results):
            with self.subTest(call, number=number, error=error):
                at_start = (call, number) == ("CreateFileW", 2)
                self.assertEqual(out, dos_screen(BANNER + CANT_CREATE if at_start else TEXT_CUSTOM))
                self.assertEqual((status, wd.read_ini(), os.listdir(wd.path)),
                                 (255, EARLIER, ["QUELT.INI"]))
                refused = [c for c in calls(err) if c[0] == call and c[-1] == "failed"]
                self.assertGreater(len(refused), 20)

    def test_a_refusal_for_the_user_at_the_start_is_final(self):
        """A file that the start finds read-only or cannot write for its
        access list (denied) is refused at once; so is an access-denied
        where the start found no file."""
        cases = [("CreateFileW", 2, ACCESS_DENIED, EARLIER),
                 ("GetFileAttributesW", 1, ACCESS_DENIED, EARLIER),
                 ("MoveFileExW", 1, ACCESS_DENIED, None)]
        dirs = [self.workdir(earlier) for *_, earlier in cases]
        results = run_all([(TEST_BUILD, CUSTOM.keys, wd.path,
                            {"QUELT_FAULT": f"{call} {number} {error} 1000000"})
                           for (call, number, error, _), wd in zip(cases, dirs)])
        for (call, number, error, earlier), wd, (out, err, status) in zip(cases, dirs, results):
            with self.subTest(call, number=number, earlier=earlier is not None):
                at_start = earlier is not None
                self.assertEqual(out, dos_screen(BANNER + CANT_CREATE if at_start else TEXT_CUSTOM),
                                 f"status {status}, stderr {err!r}")
                self.assertEqual((status, wd.read_ini(), os.listdir(wd.path)),
                                 (255, earlier, [] if earlier is None else ["QUELT.INI"]))
                refused = [c for c in calls(err) if c[0] == call and c[-1] == "failed"]
                self.assertEqual(len(refused), 1)


class HeldByAnotherProgram(Workdirs):
    """QUELT.INI held open by another program, for reading, with each share
    mode. Under wine the start's open is refused (32) where the holder
    does not share writing, and the rename (5) whatever it shares."""
    SHARES = {"none": 0, "read": 1, "read and write": 3, "all": 7}

    def held_run(self, wd, share, let_go):
        """(the run's output, standard error, status, whether the holder
        still held the file when the run ended). The holder lets the file
        go at the run's first refusal where `let_go`, and otherwise holds
        it until the run has ended."""
        holder = subprocess.Popen([WINE, HOLDER, windows_path(wd.ini), str(share)],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  env=environment())
        with holder:
            self.assertEqual(holder.stdout.readline().strip(), b"held")
            with subprocess.Popen([WINE, TEST_BUILD], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=wd.path,
                                  env=environment()) as program:
                program.stdin.write(CUSTOM.keys)
                program.stdin.close()
                err = []
                for line in program.stderr:
                    err.append(line)
                    if let_go and line.startswith(b"refused") and not holder.stdin.closed:
                        holder.stdin.close()
                out = program.stdout.read()
                status = program.wait()
            still_held = not holder.stdin.closed and holder.poll() is None
            if not holder.stdin.closed:
                holder.stdin.close()
        return out, b"".join(err), status, still_held

    def test_each_share_mode_let_go_during_the_wait_and_held_beyond_it(self):
        cases = [(name, share, let_go, self.workdir()) for name, share in self.SHARES.items()
                 for let_go in (True, False)]
        with concurrent.futures.ThreadPoolExecutor(len(cases)) as pool:
            results = list(pool.map(lambda c: self.held_run(c[3], c[1], c[2]), cases))
        for (name, share, let_go, wd), (out, err, status, still_held) in zip(cases, results):
            with self.subTest(name, let_go=let_go):
                at_start = not share & 2
                self.assertIn(("CreateFileW" if at_start else "MoveFileExW",
                               SHARING_VIOLATION if at_start else ACCESS_DENIED), refusals(err))
                if let_go:
                    self.assertEqual((out, status, wd.read_ini()),
                                     (dos_screen(CUSTOM.screen), 0, CUSTOM.record))
                else:
                    self.assertTrue(still_held)
                    self.assertEqual(out, dos_screen(BANNER + CANT_CREATE if at_start else TEXT_CUSTOM))
                    self.assertEqual((status, wd.read_ini()), (255, EARLIER))
                self.assertEqual(os.listdir(wd.path), ["QUELT.INI"])


class ConsoleEvents(Workdirs):
    """Ctrl-C (with the input redirected), Ctrl-Break and the console
    closed, delivered by the test build as Windows delivers them."""

    def evented(self, wd, event, at, fault=None, keys=None):
        """(standard error, status) of a run with the event at that call,
        its keys on a pipe that stays open (no keys: the run waits for the
        first one)."""
        env = {"QUELT_CONSOLE_EVENT": f"{event} {at}"}
        if fault:
            env["QUELT_FAULT"] = fault
        with subprocess.Popen([WINE, TEST_BUILD], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, cwd=wd.path, env=environment(**env)) as done:
            timer = threading.Timer(60, done.kill)
            timer.start()
            try:
                if keys:
                    done.stdin.write(keys)
                    done.stdin.flush()
                err = done.stderr.read()
                return err, done.wait()
            finally:
                timer.cancel()

    def test_before_a_store_the_run_ends_as_one_that_did_not_store(self):
        cases = [(event, self.workdir()) for event in (CTRL_C, CTRL_BREAK, CTRL_CLOSE)]
        with concurrent.futures.ThreadPoolExecutor(len(cases)) as pool:
            results = list(pool.map(lambda c: self.evented(c[1], c[0], "CreateFileW 2"), cases))
        for (event, wd), (err, status) in zip(cases, results):
            with self.subTest(event=event):
                self.assertIn(f"console event {event}", err.decode())
                self.assertEqual((status, wd.read_ini(), os.listdir(wd.path)),
                                 (255, EARLIER, ["QUELT.INI"]))

    def test_during_a_store_the_run_ends_with_its_status(self):
        """Ctrl-Break lets a wait for a held file go on, to the record or to
        its end; a close stops it at once."""
        cases = [(CTRL_BREAK, 3, 0, CUSTOM.record), (CTRL_BREAK, 1000000, 255, EARLIER),
                 (CTRL_CLOSE, 1000000, 255, EARLIER)]
        dirs = [self.workdir() for _ in cases]
        with concurrent.futures.ThreadPoolExecutor(len(cases)) as pool:
            results = list(pool.map(lambda c: self.evented(
                c[1], c[0][0], "MoveFileExW 1", f"MoveFileExW 1 {SHARING_VIOLATION} {c[0][1]}",
                CUSTOM.keys), zip(cases, dirs)))
        for (event, times, expected_status, ini), wd, (err, status) in zip(cases, dirs, results):
            with self.subTest(event=event, refused=times):
                self.assertEqual((status, wd.read_ini(), os.listdir(wd.path)),
                                 (expected_status, ini, ["QUELT.INI"]))
                refused = calls(err).count(("MoveFileExW", "new", "QUELT.INI", "failed"))
                if event == CTRL_CLOSE:
                    self.assertLess(refused, 10)
                else:
                    self.assertGreater(refused, min(times, 20) - 1)


class LongPaths(Workdirs):
    def folder_for(self, wd, length):
        """A folder in the work folder in which QUELT.INI's full path, as
        the program sees it, is `length` characters long."""
        path = wd.path
        room = length - len(windows_path(os.path.join(path, "QUELT.INI")))
        while room > 0:
            # Each folder takes its name and a backslash; none is left with
            # a room of 1, which no name fits.
            name = min(room - 1, 100) - (room - 1 - 100 == 1)
            path = os.path.join(path, "d" * name)
            os.mkdir(path)
            room -= name + 1
        self.assertEqual(len(windows_path(os.path.join(path, "QUELT.INI"))), length)
        return path

    def test_a_full_path_of_259_characters_stores_and_260_is_refused(self):
        cases = [(length, earlier, self.workdir()) for length in (259, 260)
                 for earlier in (EARLIER, None)]
        folders = []
        for length, earlier, wd in cases:
            folder = self.folder_for(wd, length)
            if earlier is not None:
                with open(os.path.join(folder, "QUELT.INI"), "wb") as f:
                    f.write(earlier)
            folders.append(folder)
        results = run_all([(PROGRAM, b"Y", folder) for folder in folders])
        for (length, earlier, _), folder, (out, _, status) in zip(cases, folders, results):
            with self.subTest(length=length, earlier=earlier is not None):
                stored = read_or_none(os.path.join(folder, "QUELT.INI"))
                if length == 259:
                    self.assertEqual((out, status, stored),
                                     (dos_screen(RUN["default"].screen), 0, DEFAULT_RECORD))
                else:
                    self.assertEqual((out, status, stored),
                                     (dos_screen(BANNER + CANT_CREATE), 255, earlier))
                self.assertEqual(os.listdir(folder), [] if stored is None else ["QUELT.INI"])


class WhatTheOldFileKeeps(Workdirs):
    def store(self, wd):
        out, err, status = run(TEST_BUILD, CUSTOM.keys, wd.path)
        self.assertEqual((status, wd.read_ini()), (0, CUSTOM.record))
        return [call[0] for call in store_part(calls(err))]

    def test_hidden_and_system_attributes(self):
        # Wine keeps a file's DOS attributes in its DOSATTRIB attribute.
        wd = self.workdir()
        os.setxattr(wd.ini, "user.DOSATTRIB", b"0x6")
        self.assertIn("MoveFileExW", self.store(wd))
        self.assertEqual(int(os.getxattr(wd.ini, "user.DOSATTRIB"), 16) & 0x6, 0x6)

    def test_an_access_list_of_its_own_by_writing_in_place(self):
        # Wine's access list follows the file's mode: 0600 is not what the
        # folder gives a new file.
        wd = self.workdir()
        os.chmod(wd.ini, 0o600)
        inode = os.stat(wd.ini).st_ino
        trace = self.store(wd)
        self.assertNotIn("MoveFileExW", trace)
        self.assertIn("SetEndOfFile", trace)
        self.assertEqual((os.stat(wd.ini).st_mode & 0o777, os.stat(wd.ini).st_ino), (0o600, inode))

    def test_a_name_that_differs_only_in_case_keeps_its_case(self):
        # Windows takes quelt.ini for QUELT.INI: the record replaces it by
        # the rename, under the name it had, and no other file is made.
        cases = [(name, self.workdir(None)) for name in ("quelt.ini", "Quelt.Ini", "QUELT.ini")]
        for name, wd in cases:
            with open(os.path.join(wd.path, name), "wb") as f:
                f.write(EARLIER)
        results = run_all([(TEST_BUILD, CUSTOM.keys, wd.path) for _, wd in cases])
        for (name, wd), (_, err, status) in zip(cases, results):
            with self.subTest(name):
                self.assertEqual((status, os.listdir(wd.path),
                                  read_or_none(os.path.join(wd.path, name))),
                                 (0, [name], CUSTOM.record))
                self.assertIn("MoveFileExW", [call[0] for call in store_part(calls(err))])

    def test_a_second_hard_link_keeps_the_old_settings(self):
        wd = self.workdir()
        other = os.path.join(wd.path, "OTHER.INI")
        os.link(wd.ini, other)
        self.assertIn("MoveFileExW", self.store(wd))
        with open(other, "rb") as f:
            self.assertEqual(f.read(), EARLIER)


def number_in_store(trace, call, name):
    """Which of its kind the store's first `call` on `name` is."""
    store_from = len(trace) - len(store_part(trace))
    index = next(i for i, c in enumerate(trace) if i >= store_from and c[:2] == (call, name))
    return [c[0] for c in trace[:index + 1]].count(call)


def way(trace):
    """How the store wrote the record, as its own calls show: "renamed" or
    "in place"."""
    store = [call[0] for call in store_part(trace)]
    return "renamed" if "MoveFileExW" in store else "in place" if "SetEndOfFile" in store else None


class NewFileRefused(Workdirs):
    """The new file refused by the test build: in place only where the
    folder refuses the user a new file, or the disk is full where the record
    fits in the old file's room on it (an empty file has none); any other
    error fails the store and keeps the old file."""
    CASES = [
        # (the call on the new file, the error, the old file, the way or the
        # failure)
        ("CreateFileW", ACCESS_DENIED, EARLIER, "in place"),
        ("CreateFileW", DISK_FULL, EARLIER, "in place"),
        ("WriteFile", DISK_FULL, EARLIER, "in place"),
        ("FlushFileBuffers", HANDLE_DISK_FULL, EARLIER, "in place"),
        ("CreateFileW", DISK_FULL, b"", "failed"),
        ("CreateFileW", GEN_FAILURE, EARLIER, "failed"),
        ("CreateFileW", ACCESS_DENIED, None, "failed"),
    ]

    def test_written_in_place_only_after_the_errors_that_call_for_it(self):
        numbers = {}
        for earlier in {earlier for _, _, earlier, _ in self.CASES}:
            _, err, _ = run(TEST_BUILD, CUSTOM.keys, self.workdir(earlier).path)
            numbers[earlier] = calls(err)
        cases = [(case, self.workdir(case[2])) for case in self.CASES]
        inodes = [os.stat(wd.ini).st_ino if case[2] is not None else None for case, wd in cases]
        results = run_all([(TEST_BUILD, CUSTOM.keys, wd.path, {
            "QUELT_FAULT": f"{call} {number_in_store(numbers[earlier], call, 'new')} {error}"})
            for (call, error, earlier, _), wd in cases])
        for ((call, error, earlier, expected), wd), inode, (_, err, status) in zip(
                cases, inodes, results):
            with self.subTest(call, error=error, earlier=earlier):
                self.assertIn((call, "new", "failed"), calls(err))
                if expected == "failed":
                    self.assertEqual((status, wd.read_ini()), (255, earlier))
                else:
                    self.assertEqual((status, wd.read_ini(), way(calls(err)), os.stat(wd.ini).st_ino),
                                     (0, CUSTOM.record, expected, inode))
                self.assertEqual(os.listdir(wd.path), [] if earlier is None else ["QUELT.INI"])


class ReplacedMeanwhile(Workdirs):
    """Another run's store, or another program, puts a file of its own under
    the name between the store's plan and its rename or write in place: the
    test build renames REPLACEMENT.INI over QUELT.INI as the store's last
    open of QUELT.INI begins, the second look. The store plans again, and
    writes the replacement as a plan of it would."""

    def last_open(self, mode):
        """Which CreateFileW is the last on QUELT.INI in a store over a file
        of that mode."""
        wd = self.workdir()
        os.chmod(wd.ini, mode)
        _, err, status = run(TEST_BUILD, CUSTOM.keys, wd.path)
        self.assertEqual(status, 0)
        opens = [call[1] for call in calls(err) if call[0] == "CreateFileW"]
        return len(opens) - opens[::-1].index("QUELT.INI")

    def replaced_run(self, mode, make_replacement):
        """(the work folder, the run's trace, its status, the replacement's
        inode)."""
        at = self.last_open(mode)
        wd = self.workdir()
        os.chmod(wd.ini, mode)
        replacement = os.path.join(wd.path, "REPLACEMENT.INI")
        make_replacement(wd, replacement)
        inode = os.stat(replacement).st_ino
        _, err, status = run(TEST_BUILD, CUSTOM.keys, wd.path,
                             env={"QUELT_REPLACE": f"CreateFileW {at} REPLACEMENT.INI"})
        self.assertIn("replaced REPLACEMENT.INI", err.decode())
        return wd, calls(err), status, inode

    def assert_planned_again(self, trace):
        # The start's plan, the store's, and the one after the second look.
        self.assertEqual([call[0] for call in trace].count("GetFileAttributesW"), 3)

    def test_before_the_rename_a_file_with_an_access_list_of_its_own_is_written_in_place(self):
        def own_access_list(wd, replacement):
            with open(replacement, "wb") as f:
                f.write(EARLIER)
            os.chmod(replacement, 0o600)
        wd, trace, status, inode = self.replaced_run(0o644, own_access_list)
        self.assertEqual((status, wd.read_ini(), way(trace), os.listdir(wd.path)),
                         (0, CUSTOM.record, "in place", ["QUELT.INI"]))
        self.assertEqual((os.stat(wd.ini).st_ino, os.stat(wd.ini).st_mode & 0o777), (inode, 0o600))
        self.assert_planned_again(trace)

    def test_before_the_write_in_place_a_second_hard_link_keeps_the_old_settings(self):
        def linked(wd, replacement):
            with open(os.path.join(wd.path, "OTHER.INI"), "wb") as f:
                f.write(EARLIER)
            os.link(os.path.join(wd.path, "OTHER.INI"), replacement)
        wd, trace, status, _ = self.replaced_run(0o600, linked)
        other = os.path.join(wd.path, "OTHER.INI")
        self.assertEqual((status, wd.read_ini(), way(trace), read_or_none(other)),
                         (0, CUSTOM.record, "renamed", EARLIER))
        self.assertEqual(sorted(os.listdir(wd.path)), ["OTHER.INI", "QUELT.INI"])
        self.assert_planned_again(trace)


class OwnerAndLabel(Workdirs):
    """An owner other than the one a new file gets (SYSTEM's), and a
    mandatory label (low integrity), as the test build reports them of
    QUELT.INI: the rename would lose them, so the record goes in place."""
    CASES = {"another owner": "owner S-1-5-18", "a low integrity label": "label S-1-16-4096"}

    def test_written_in_place(self):
        cases = [(name, security, self.workdir()) for name, security in self.CASES.items()]
        inodes = [os.stat(wd.ini).st_ino for *_, wd in cases]
        results = run_all([(TEST_BUILD, CUSTOM.keys, wd.path, {"QUELT_OLD_SECURITY": security})
                           for _, security, wd in cases])
        for (name, _, wd), inode, (_, err, status) in zip(cases, inodes, results):
            with self.subTest(name):
                self.assertEqual((status, wd.read_ini(), way(calls(err)), os.stat(wd.ini).st_ino,
                                  os.listdir(wd.path)),
                                 (0, CUSTOM.record, "in place", inode, ["QUELT.INI"]))


class RealProgram(Workdirs):
    """queltcfg.exe itself under strace, with wine's server started under
    it: the server does the rename, the program the flushes. The other
    wine tests wait meanwhile (the build's resource lock)."""

    def traced(self, wd, *inject):
        subprocess.run([WINESERVER, "-w"], env=environment(), check=True)
        with tempfile.NamedTemporaryFile("r", prefix="queltcfg-strace-") as log:
            done = subprocess.run(
                ["strace", "-f", "-qq", "-y", "-o", log.name,
                 "-e", "trace=fsync,fdatasync,rename,renameat,renameat2", *inject,
                 WINE, PROGRAM], input=CUSTOM.keys, stdout=subprocess.PIPE,
                env=environment(), cwd=wd.path, timeout=120)
            subprocess.run([WINESERVER, "-w"], env=environment(), check=True)
            folder = re.escape(os.path.realpath(wd.path))
            lines = [line for line in log.read().splitlines() if re.search(folder, line)]
        return done.returncode, lines

    def test_flush_rename_and_folder_flush_in_that_order(self):
        wd = self.workdir()
        status, lines = self.traced(wd)
        self.assertEqual((status, wd.read_ini()), (0, CUSTOM.record))
        steps = []
        for line in lines:
            call = re.search(r"(fsync|fdatasync|rename\w*)\(", line).group(1)
            paths = re.findall(r"[<\"]([^<>\"]+)[>\"]", line)
            steps.append((call, [os.path.basename(p) for p in paths]))
        folder = os.path.basename(os.path.realpath(wd.path))
        self.assertEqual([call for call, _ in steps], ["fsync", "rename", "fsync"], lines)
        self.assertRegex(steps[0][1][0], r"^QUELT\.INI\.~")
        self.assertEqual((steps[1][1][0], steps[1][1][-1]), (steps[0][1][0], "QUELT.INI"))
        self.assertEqual(steps[2][1][0], folder)

    def test_a_failing_flush_or_rename_keeps_the_old_file(self):
        # The program's first flush; and every rename, as the server renames
        # files of its own too, such as the registry it saves whenever its
        # timer says, which may come before the store's on a busy machine.
        for name, inject in (("flush", "inject=fsync:error=EIO:when=1"),
                             ("rename", "inject=rename:error=EIO")):
            with self.subTest(name):
                wd = self.workdir()
                status, _ = self.traced(wd, "-e", inject)
                self.assertEqual((status, wd.read_ini(), os.listdir(wd.path)),
                                 (255, EARLIER, ["QUELT.INI"]))


if __name__ == "__main__":
    unittest.main()
