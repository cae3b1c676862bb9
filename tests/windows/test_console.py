"""queltcfg.exe at a console: keys typed as key events into a console of
its own that has no window, by a Windows program of the tests
(console_driver.cpp), and the console read back.

Each case of console_keys.txt is typed at key_probe.exe, which reads keys
as queltcfg.exe does and writes their codes out; whole runs of the run
table are typed at queltcfg.exe itself, with its keys without a character
typed as the keys that give those codes, and held to the run table: the
screen shows the texts and no key.
"""
import os
import re
import unittest

from tests.dos.dosbox import dos_screen
from tests.expected import BANNER, CANT_CREATE, DEFAULT_RECORD, HEAD, RUNS, SAVED
from tests.posix.quelt import Workdir
from tests.windows.console_keys import CONSOLE_KEYS, Event, event
from tests.windows.wine import (DRIVER, KEY_PROBE, PROGRAM, TEST_BUILD, run, run_all,
                                windows_path)

KEYS = [key for group in CONSOLE_KEYS.values() for key in group]
SEPARATOR = event("OEM_PERIOD", "2e")
END = event("OEM_3", "7e")

# The events that give each pair of codes 0 and a scan code, plain keys
# before those with modifiers.
GIVING = {}
for _key in KEYS:
    if len(_key.codes) == 2 and _key.codes[0] == 0:
        GIVING.setdefault(_key.codes, _key.event)


def typed(keys):
    """Key events for bytes as a pipe gives them: a letter, a digit or a
    control code as its key, 0 and a scan code as a key that gives them."""
    events, i = [], 0
    while i < len(keys):
        byte = keys[i]
        if byte == 0:
            events.append(GIVING[keys[i:i + 2]])
            i += 2
            continue
        if 1 <= byte <= 26:
            events.append(Event(ord("@") + byte, byte, 0x08, 1, 1))
        elif chr(byte).isalpha():
            events.append(Event(ord(chr(byte).upper()), byte, 0x10 if chr(byte).isupper() else 0, 1, 1))
        else:
            vk = {0x1B: 0x1B, 0x0D: 0x0D, 0x20: 0x20}.get(byte, byte)
            events.append(Event(vk, byte, 0, 1, 1))
        i += 1
    return events


class Shown(str):
    """In a script, the wait until the console shows this text."""


def script(*parts, ready=True):
    """The driver's lines for events, waits (a number: milliseconds; a
    text Shown), and the check that the program still runs (RUNNING);
    first, unless told otherwise, the wait for single-key mode."""
    lines = ["ready"] if ready else []
    for part in parts:
        if part is RUNNING:
            lines.append("running")
        elif isinstance(part, Shown):
            lines.append(f"shown {part}")
        elif isinstance(part, (int, float)):
            lines.append(f"sleep {int(part):x}")
        else:
            lines += [f"key {e.vk:x} {e.char:x} {e.state:x} {e.repeat:x} {e.down:x}" for e in part]
    return "".join(line + "\n" for line in lines).encode()


RUNNING = object()
BORDER_QUESTION = Shown("Choose a colour for the screen border:")


def driven(out, err=b""):
    """(status, the console's input mode, its rows) as the driver tells them."""
    first, *rows = out.decode("latin-1").split("\n")
    words = first.split()
    if len(words) != 4 or words[0] != "status":
        raise AssertionError(f"the console driver failed: {err!r}")
    while rows and rows[-1] == "":
        rows.pop()
    return int(words[1]), int(words[3], 16), rows


def at_console(program, lines, cwd):
    """(status, screen rows) of the program with the script typed."""
    status, _, rows = driven(*run(DRIVER, lines, cwd, argv=[windows_path(program)])[:2])
    return status, rows


def rows_of(screen):
    """The rows a console shows for the program's output."""
    rows = dos_screen(screen).decode("latin-1").replace("\r\n", "\n").split("\n")
    rows = [row.rstrip(" ") for row in rows]
    while rows and rows[-1] == "":
        rows.pop()
    return rows


class KeyTable(unittest.TestCase):
    def test_every_key_gives_its_codes(self):
        """All cases one after another in one console, each followed by ".",
        which ends its line of codes."""
        events = []
        for key in KEYS:
            events += [key.event, SEPARATOR]
        with Workdir() as wd:
            status, rows = at_console(KEY_PROBE, script(events + [END]), wd.path)
        self.assertEqual(status, 0)
        self.assertEqual(len(rows), len(KEYS), rows)
        for key, row in zip(KEYS, rows):
            with self.subTest(key.name):
                self.assertEqual(row, " ".join(f"{c:02X}" for c in key.codes + b"."))


class WholeRuns(unittest.TestCase):
    def workdir(self):
        return self.enterContext(Workdir())

    def test_runs_typed_ahead(self):
        """Every key of a run typed at once, before its prompts and during
        its chirps; Ctrl-C is a key like any other. The console never runs
        dry: only the runs that reach their end."""
        cases = [(r, self.workdir()) for r in RUNS if r.record is not None]
        results = run_all([(DRIVER, script(typed(r.keys)), wd.path, {}, [windows_path(PROGRAM)])
                           for r, wd in cases], workers=4)
        for (r, wd), (out, err, _) in zip(cases, results):
            with self.subTest(r.name):
                status, _, rows = driven(out, err)
                self.assertEqual((status, rows), (r.status, rows_of(r.screen)))
                self.assertEqual(wd.read_ini(), r.record)

    def test_keys_typed_during_a_chirp(self):
        # At the border question a wrong key, and while its chirp plays
        # Right, Down and B: Right chooses M for the border, Down P for the
        # 'white' pixels. The same codes on a pipe do the same, and so do
        # they where a busy machine starts the chirp only after they came.
        before, during = b"NTNY", b"\x00M\x00PBC"
        wd, piped = self.workdir(), self.workdir()
        status, rows = at_console(PROGRAM, script(typed(before), BORDER_QUESTION, typed(b"1"), 30,
                                                  typed(during)), wd.path)
        out, _, piped_status = run(PROGRAM, before + b"1" + during, piped.path)
        self.assertEqual((status, rows), (piped_status, rows_of(out.decode("latin-1")
                                                                .replace("\r\n", "\n"))))
        self.assertEqual(wd.read_ini(), piped.read_ini())
        self.assertEqual(wd.read_ini()[3:5], bytes([12, 15]))


class GivenBack(unittest.TestCase):
    def test_the_console_input_mode_as_the_program_found_it(self):
        """At the normal end, and where Ctrl-Break or a close of the console
        ends the run before a store (255). Wine gives a console attached to
        with AttachConsole no Ctrl-Break to send: the test build delivers
        the events itself, at the open before the first question."""
        with Workdir() as wd:
            # The driver itself, with no program to start, leaves the mode
            # as a new console has it.
            status, untouched, _ = driven(*run(DRIVER, b"", wd.path, argv=[windows_path(DRIVER)])[:2])
            self.assertEqual(status, 2)
            status, mode, _ = driven(*run(DRIVER, script(typed(b"Y")), wd.path,
                                          argv=[windows_path(PROGRAM)])[:2])
            self.assertEqual((status, mode, wd.read_ini()), (0, untouched, DEFAULT_RECORD))
            for event in (1, 2):
                with self.subTest(event=event):
                    status, mode, _ = driven(*run(DRIVER, b"", wd.path,
                                                  {"QUELT_CONSOLE_EVENT": f"{event} CreateFileW 1"},
                                                  argv=[windows_path(TEST_BUILD)])[:2])
                    self.assertEqual((status, mode, wd.read_ini()), (255, untouched, DEFAULT_RECORD))


OWN_WINDOW_SOURCE = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__)))), "platform", "windows", "own_window.cpp")


def closing_line():
    """The line that a window of the program's own ends with, as the
    program writes it."""
    with open(OWN_WINDOW_SOURCE) as f:
        literal, = re.findall(r'closing_line\[\] = "((?:[^"\\]|\\.)*)";', f.read())
    return literal.replace("\\n", "\n")


CMD = r"C:\windows\system32\cmd.exe"


class OwnWindow(unittest.TestCase):
    """A console made for the program alone, as Explorer makes one, and
    the ones that are not, described to the test build: its window, the
    processes on it, a control event during the wait."""

    def workdir(self):
        return self.enterContext(Workdir())

    def test_the_window_waits_for_a_key_and_the_status_stands_however_it_ends(self):
        """After the default saved, and after "Can't create QUELT.INI.":
        keys typed ahead are dropped, then a key typed at the closing line,
        a Ctrl-Break or the window closed ends the run with its status.
        The keys typed ahead are typed with the answer, all during the
        chirp of a wrong key before it, so that they are there before the
        run ends; a refused run, which ends as soon as it starts, gets only
        the key after the closing line."""
        line = rows_of(closing_line())
        cases = []
        for name, keys, screen, status in (("saved", b"1YZZ", HEAD + SAVED, 0),
                                           ("refused", b"", BANNER + CANT_CREATE, 255)):
            for end, event in (("key", ""), ("Ctrl-Break", " 1"), ("closed", " 2")):
                wd = self.workdir()
                if status == 255:
                    os.mkdir(wd.ini)  # a folder of that name
                ending = [Shown(line[-1]), RUNNING, typed(b"Q")] if end == "key" else []
                cases.append(((name, end), wd, screen, status, (
                    DRIVER, script(typed(keys), *ending), wd.path,
                    {"QUELT_CONSOLE": "1 1" + event}, [windows_path(TEST_BUILD)])))
        results = run_all([case[-1] for case in cases], workers=4)
        for (name, wd, screen, status, _), (out, err, _) in zip(cases, results):
            with self.subTest(name):
                got, _, rows = driven(out, err)
                self.assertEqual(got, status)
                # The test build's trace of the store is on the same
                # console: the program's own last rows are looked at.
                self.assertEqual(rows[-len(line) - 1:], rows_of(screen)[-1:] + line)
                if status == 0:
                    self.assertEqual(wd.read_ini(), DEFAULT_RECORD)

    def test_only_at_a_console_of_its_own_with_input_and_output_on_it(self):
        """Another process on the console (cmd, PowerShell, a batch file),
        a console without a window, redirected input, redirected output:
        no closing line and no wait; each beside the like case that
        waits."""
        line = closing_line().strip("\n")
        program = windows_path(TEST_BUILD)
        cases = []
        for name, console, through, waits in (
                ("its own", "1 1", "", True),
                ("its own, started by cmd /c", "1 1", "cmd", True),
                ("another process on it", "1 2", "", False),
                ("no window", "0 1", "", False),
                ("input redirected", "1 1", "<", False),
                ("output redirected", "1 1", ">", False)):
            wd = self.workdir()
            keys_file = os.path.join(wd.path, "KEYS.TXT")
            with open(keys_file, "wb") as f:
                f.write(b"Y")
            output_file = os.path.join(os.path.dirname(wd.path), os.path.basename(wd.path) + ".out")
            self.addCleanup(lambda path=output_file: os.path.exists(path) and os.remove(path))
            argv = {"": [program], "cmd": [CMD, "/c", program],
                    "<": [CMD, "/c", program, "<", windows_path(keys_file)],
                    ">": [CMD, "/c", program, ">", windows_path(output_file)]}[through]
            parts = [typed(b"Y")] + ([Shown(line), RUNNING, typed(b"Q")] if waits else [])
            lines = script(ready=False) if through == "<" else script(*parts)
            cases.append((name, wd, through, waits, output_file,
                          (DRIVER, lines, wd.path, {"QUELT_CONSOLE": console}, argv)))
        results = run_all([case[-1] for case in cases], workers=4)
        for (name, wd, through, waits, output_file, _), (out, err, _) in zip(cases, results):
            with self.subTest(name):
                status, _, rows = driven(out, err)
                self.assertEqual((status, wd.read_ini()), (0, DEFAULT_RECORD))
                self.assertEqual(rows.count(line), 1 if waits else 0, rows)
                if through == ">":
                    with open(output_file, "rb") as f:
                        self.assertEqual(f.read(), dos_screen(HEAD + SAVED))


if __name__ == "__main__":
    unittest.main()
