"""queltcfg.exe at a console: keys typed as key events into a console of
its own that has no window, by a Windows program of the tests
(console_driver.cpp), and the console read back.

Each case of console_keys.txt is typed at key_probe.exe, which reads keys
as queltcfg.exe does and writes their codes out; whole runs of the run
table are typed at queltcfg.exe itself, with its keys without a character
typed as the keys that give those codes, and held to the run table: the
screen shows the texts and no key.
"""
import unittest

from tests.dos.dosbox import dos_screen
from tests.expected import DEFAULT_RECORD, RUNS
from tests.system.quelt import Workdir
from tests.windows.console_keys import CONSOLE_KEYS, Event, event
from tests.windows.wine import DRIVER, KEY_PROBE, PROGRAM, TEST_BUILD, run, run_all, windows_path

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


def script(*parts):
    """The driver's lines for events and waits (a number: milliseconds)."""
    lines = ["ready"]
    for part in parts:
        if isinstance(part, (int, float)):
            lines.append(f"sleep {int(part):x}")
        else:
            lines += [f"key {e.vk:x} {e.char:x} {e.state:x} {e.repeat:x} {e.down:x}" for e in part]
    return ("\n".join(lines) + "\n").encode()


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
        # 'white' pixels. The same codes on a pipe do the same.
        before, during = b"NTNY", b"\x00M\x00PBC"
        wd, piped = self.workdir(), self.workdir()
        status, rows = at_console(PROGRAM, script(typed(before), 1500, typed(b"1"), 30,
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


if __name__ == "__main__":
    unittest.main()
