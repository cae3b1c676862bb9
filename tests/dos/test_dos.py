"""QUELTCFG.COM in DOSBox, held to what the POSIX program shows and stores.

Each test is one start of DOSBox with a batch of runs; a failing run is
named by its subtest.
"""
import os
import re
import unittest

from tests.dos.dosbox import PROGRAM, DosBox, dos_screen, key_words, write_ini
from tests.expected import (BANNER, CANT_CREATE, CANT_WRITE, DEFAULT_RECORD, EARLIER, HEAD, NOBODY,
                            RUN, RUNS, SAVED, TEXT_CUSTOM)



class Image(unittest.TestCase):
    def test_fits_the_budget(self):
        # The build writes the budget that its link holds the image to.
        with open(PROGRAM + ".budget") as f:
            budget = int(f.read())
        self.assertLessEqual(os.path.getsize(PROGRAM), budget)


# NUL on standard input gives a 00 byte on every read and never an end, but
# it holds no keys: the run ends as the one whose keys end at once.
FROM_NUL = RUN["ended_at_once"]


class WholeRuns(unittest.TestCase):
    """Every run of the table with its keys redirected from a file, and one
    from NUL."""

    def run_all(self, earlier):
        with DosBox() as box:
            for run in RUNS:
                folder = box.add(run.name, run.keys)
                if earlier is not None:
                    write_ini(folder, earlier)
            folder = box.add_from_nul("from NUL")
            if earlier is not None:
                write_ini(folder, earlier)
            results = box.run()
        for name, run in [(run.name, run) for run in RUNS] + [("from NUL", FROM_NUL)]:
            with self.subTest(name):
                r = results[name]
                record = earlier if run.record is None else run.record
                self.assertEqual((r.screen, r.ini, r.status),
                                 (dos_screen(run.screen), record, run.status))

    def test_screen_file_and_status_over_a_longer_earlier_file(self):
        """Runs to the end, and runs whose redirected keys end first: those
        keep the earlier settings."""
        self.run_all(EARLIER)

    def test_screen_file_and_status_without_an_earlier_file(self):
        """The runs that reach their end create the file with their record;
        the runs whose redirected keys end first leave no file at all."""
        self.run_all(None)


class AtTheKeyboard(unittest.TestCase):
    """Keys typed ahead at the keyboard, which the program reads with function 07h."""

    def test_whole_runs_typed(self):
        # The keyboard never runs dry: only the runs that reach their end.
        typed = [run for run in RUNS if run.record is not None]
        with DosBox() as box:
            for run in typed:
                box.add_typed(run.name, key_words(run.keys))
            results = box.run()
        for run in typed:
            with self.subTest(run.name):
                r = results[run.name]
                self.assertEqual((r.screen, r.ini, r.status),
                                 (dos_screen(run.screen), run.record, run.status))

    def test_a_key_without_a_character_code_is_two_codes(self):
        # Shift-F1 comes as 0, which the display question rejects, and then
        # its scan code 54h, the code of "T".
        shift_f1 = 0x5400
        with DosBox() as box:
            box.add_typed("shift-f1", [ord("N"), shift_f1, *b"NYAHA"])
            r = box.run()["shift-f1"]
        self.assertEqual((r.screen, r.ini, r.status),
                         (dos_screen(TEXT_CUSTOM), RUN["text"].record, 0))


NOTE = os.path.join(os.path.dirname(__file__), "..", "..", "doc", "README.TXT")


def note_batch_example():
    """The batch file of the note for DOS users: its indented block that
    begins with @ECHO OFF, as a user would type it in."""
    with open(NOTE, encoding="ascii") as f:
        blocks = re.findall(r"((?:^    .*\n)+)", f.read(), re.M)
    example = next(b for b in blocks if b.startswith("    @ECHO OFF"))
    return "".join(line[4:] + "\n" for line in example.splitlines())


class TheNotesBatchExample(unittest.TestCase):
    SAYS_SAVED = "QUELT.INI holds the new settings."
    SAYS_NOT_WRITTEN = "QUELT.INI was not written."

    def test_tells_a_saved_record_from_one_not_written(self):
        example = note_batch_example()
        for message in (self.SAYS_SAVED, self.SAYS_NOT_WRITTEN):
            self.assertIn(f"ECHO {message}", example)
        with DosBox() as box:
            box.add_batch("saved", example)
            os.mkdir(os.path.join(box.add_batch("refused", example), "QUELT.INI"))
            results = box.run()
        expected = {"saved": (RUN["text"].record, self.SAYS_SAVED),
                    "refused": (None, self.SAYS_NOT_WRITTEN)}
        for name, (record, message) in expected.items():
            with self.subTest(name):
                r = results[name]
                self.assertEqual((r.ini, [line for line in r.shown if line]), (record, [message]))


class StoreFailures(unittest.TestCase):
    def test_directory_named_like_the_file_and_a_full_disk(self):
        refused = dos_screen(BANNER + CANT_CREATE)
        with DosBox() as box:
            os.mkdir(os.path.join(box.add("directory", b"Y"), "QUELT.INI"))
            for name, keys in (("full, default", b"Y"), ("full, custom", b"NTNYAHA")):
                os.symlink("/dev/full", os.path.join(box.add(name, keys), "QUELT.INI"))
            results = box.run()
        expected = {
            "directory": (refused, 255),
            "full, default": (dos_screen(HEAD + CANT_WRITE), 255),
            "full, custom": (dos_screen(TEXT_CUSTOM), 255),
        }
        for name, wanted in expected.items():
            with self.subTest(name):
                self.assertEqual((results[name].screen, results[name].status), wanted)

    def test_refused_as_an_ordinary_user(self):
        # Root ignores file modes, so DOSBox runs as nobody here.
        with DosBox(user=NOBODY) as box:
            write_ini(box.add("read-only file", b"Y"), EARLIER, mode=0o444)
            os.chmod(box.add("unwritable folder", b"Y"), 0o555)
            # An existing file is written in place: its folder need not
            # take a new one.
            folder = box.add("file in an unwritable folder", b"Y")
            write_ini(folder, EARLIER)
            os.chmod(folder, 0o555)
            box.add("writable, for comparison", b"Y")
            results = box.run()
        refused = dos_screen(BANNER + CANT_CREATE)
        expected = {
            "read-only file": (refused, EARLIER, 255),
            "unwritable folder": (refused, None, 255),
            "file in an unwritable folder": (dos_screen(HEAD + SAVED), DEFAULT_RECORD, 0),
            "writable, for comparison": (dos_screen(HEAD + SAVED), DEFAULT_RECORD, 0),
        }
        for name, wanted in expected.items():
            with self.subTest(name):
                r = results[name]
                self.assertEqual((r.screen, r.ini, r.status), wanted)


def half_periods(samples):
    """Lengths of the runs of one sign in a mono recording, silence left out."""
    lengths, sign, count = [], 0, 0
    for s in samples:
        now = (s > 0) - (s < 0)
        if now == sign:
            count += 1
            continue
        if sign != 0:
            lengths.append(count)
        sign, count = now, 1
    return lengths


class Sound(unittest.TestCase):
    """DOSBox's recorded sound output, PC speaker included."""

    def record(self, keys):
        with DosBox(audio=True) as box:
            box.add("run", keys)
            result = box.run()["run"]
            self.assertEqual(result.status, 0)
            return box.sound

    def test_a_rejected_key_chirps(self):
        sound = self.record(b"xY")
        self.assertTrue(any(sound), "no sound recorded")
        # A rising sweep: the tone's half-periods shrink as it goes.
        lengths = half_periods(sound[::2])[1:-1]
        self.assertGreater(len(lengths), 20)
        start, end = sorted(lengths[:10])[5], sorted(lengths[-10:])[5]
        self.assertGreater(start, 1.5 * end, lengths)

    def test_a_run_without_a_rejected_key_is_silent(self):
        sound = self.record(b"NTNYAHA")
        self.assertGreater(len(sound), 0, "nothing recorded")
        self.assertFalse(any(sound), "sound without a rejected key")


if __name__ == "__main__":
    unittest.main()
