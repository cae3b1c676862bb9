"""The store of queltcfg.exe: the test build writes down each file call of
the store and fails the one it is told to (fault_shim.cpp); the real
program is traced, and failed, by strace on wine's processes and its
server, which does the rename."""
import os
import re
import subprocess
import tempfile
import unittest

from tests.dos.dosbox import dos_screen
from tests.expected import BANNER, CANT_CREATE, EARLIER, RUN, TEXT_CUSTOM
from tests.system.quelt import Workdir
from tests.windows.wine import PROGRAM, TEST_BUILD, WINE, WINESERVER, environment, run, run_all

CUSTOM = RUN["text"]
ACCESS_DENIED, SHARING_VIOLATION = 5, 32


def calls(err):
    """The store's file calls in order, as (call, names...) tuples."""
    return [tuple(line.split()) for line in err.decode().splitlines()
            if not line.startswith("chirp")]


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
        self.assertEqual(files[-6:], [
            ("WriteFile", "new"), ("FlushFileBuffers", "new"), ("CloseHandle", "new"),
            ("MoveFileExW", "new", "QUELT.INI"),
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
        results = run_all([(TEST_BUILD, CUSTOM.keys, wd.path,
                            {"QUELT_FAULT": f"{call[0]} {number} {ACCESS_DENIED}"})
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


class SharingViolation(Workdirs):
    def test_a_rename_refused_for_a_while_is_tried_again(self):
        wd = self.workdir()
        _, err, status = run(TEST_BUILD, CUSTOM.keys, wd.path,
                             {"QUELT_FAULT": f"MoveFileExW 1 {SHARING_VIOLATION} 3"})
        self.assertEqual((status, wd.read_ini()), (0, CUSTOM.record))
        renames = [call for call in calls(err) if call[0] == "MoveFileExW"]
        self.assertEqual(renames, [("MoveFileExW", "new", "QUELT.INI", "failed")] * 3
                         + [("MoveFileExW", "new", "QUELT.INI")])

    def test_and_given_up_after_a_bounded_time(self):
        wd = self.workdir()
        _, err, status = run(TEST_BUILD, CUSTOM.keys, wd.path,
                             {"QUELT_FAULT": f"MoveFileExW 1 {SHARING_VIOLATION} 100000"})
        self.assertEqual((status, wd.read_ini(), os.listdir(wd.path)), (255, EARLIER, ["QUELT.INI"]))
        self.assertEqual(calls(err).count(("MoveFileExW", "new", "QUELT.INI", "failed")), 100)

    def test_any_other_refusal_is_not_tried_again(self):
        wd = self.workdir()
        _, err, status = run(TEST_BUILD, CUSTOM.keys, wd.path,
                             {"QUELT_FAULT": f"MoveFileExW 1 {ACCESS_DENIED} 100000"})
        self.assertEqual((status, wd.read_ini()), (255, EARLIER))
        self.assertEqual(calls(err).count(("MoveFileExW", "new", "QUELT.INI", "failed")), 1)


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

    def test_a_second_hard_link_keeps_the_old_settings(self):
        wd = self.workdir()
        other = os.path.join(wd.path, "OTHER.INI")
        os.link(wd.ini, other)
        self.assertIn("MoveFileExW", self.store(wd))
        with open(other, "rb") as f:
            self.assertEqual(f.read(), EARLIER)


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
        for name, inject in (("flush", "inject=fsync:error=EIO:when=1"),
                             ("rename", "inject=rename:error=EACCES:when=1")):
            with self.subTest(name):
                wd = self.workdir()
                status, _ = self.traced(wd, "-e", inject)
                self.assertEqual((status, wd.read_ini(), os.listdir(wd.path)),
                                 (255, EARLIER, ["QUELT.INI"]))


if __name__ == "__main__":
    unittest.main()
