"""QUELTCFG.COM in DOSBox made to look like older PCs by a resident stand-in
(stand_in/older_pc.asm, assembled here by nasm): a PC/XT's BIOS, which has
no wait (interrupt 15h function 86h), DOS 2.0, which lacks function 5Bh,
and DOS 1, which lacks every handle function.
"""
import os
import subprocess
import tempfile
import unittest

from tests.dos.dosbox import DosBox, dos_screen, write_ini
from tests.dos.test_dos import half_periods
from tests.expected import EARLIER, RUN

STAND_IN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "stand_in", "older_pc.asm")
NEEDS_DOS_2 = b"QUELTCFG needs DOS 2.0 or later.\r\n"


def stand_in(machine):
    """The resident stand-in for `machine`: XT_BIOS, DOS_2 or DOS_1."""
    with tempfile.TemporaryDirectory(prefix="older-pc-") as folder:
        program = os.path.join(folder, "OLDER.COM")
        subprocess.run(["nasm", "-f", "bin", f"-D{machine}", STAND_IN, "-o", program],
                       check=True)
        with open(program, "rb") as f:
            return f.read()


def audible(sound):
    """The samples of one channel from the first sound to the last."""
    mono = sound[::2]
    heard = [i for i, s in enumerate(mono) if s]
    return mono[heard[0]:heard[-1] + 1] if heard else mono[:0]


class AnXtBios(unittest.TestCase):
    """Without the BIOS wait, the chirp is timed by the interval timer's
    channel 0 and lasts as long as with the wait."""

    def chirp(self, resident=None):
        with DosBox(audio=True, resident=resident) as box:
            box.add("run", b"xY")
            self.assertEqual(box.run()["run"].status, 0)
            return audible(box.sound)

    def test_the_chirp_rises_and_lasts_as_long_as_on_an_at(self):
        at, xt = self.chirp(), self.chirp(stand_in("XT_BIOS"))
        self.assertGreater(len(at), 0, "no chirp heard on the AT")
        # A wait that returned at once would leave a click.
        self.assertGreater(len(xt), 0.8 * len(at), (len(xt), len(at)))
        self.assertLess(len(xt), 1.25 * len(at), (len(xt), len(at)))
        lengths = half_periods(xt)[1:-1]
        start, end = sorted(lengths[:10])[5], sorted(lengths[-10:])[5]
        self.assertGreater(start, 1.5 * end, lengths)

    def test_whole_runs_are_as_on_an_at(self):
        with DosBox(resident=stand_in("XT_BIOS")) as box:
            for run in RUN.values():
                write_ini(box.add(run.name, run.keys), EARLIER)
            results = box.run()
        for run in RUN.values():
            with self.subTest(run.name):
                r = results[run.name]
                self.assertEqual((r.screen, r.ini, r.status),
                                 (dos_screen(run.screen),
                                  EARLIER if run.record is None else run.record, run.status))


class Dos2(unittest.TestCase):
    """DOS 2 has no function 5Bh: the file is created with 3Ch, and stored
    as on a later DOS, in a host folder, which cuts a file, and on an image,
    which does not, over a longer earlier file and where there is none."""

    RUNS = ["default", "text", "vga_lcd"]

    def test_stores_as_a_later_dos(self):
        with DosBox(resident=stand_in("DOS_2")) as box:
            images = {}
            for name in self.RUNS:
                run = RUN[name]
                write_ini(box.add(f"{name} over a file", run.keys), EARLIER)
                box.add(f"{name} into none", run.keys)
                images[name] = box.add_on_image(f"{name} on an image", run.keys)
                images[name].write("QUELT.INI", EARLIER)
            images["into none"] = box.add_on_image("text into none on an image", RUN["text"].keys)
            results = box.run()
            checks = {name: images[name].check() for name in images}
        cases = [(f"{name} {where}", RUN[name]) for name in self.RUNS
                 for where in ("over a file", "into none", "on an image")]
        cases.append(("text into none on an image", RUN["text"]))
        for case, run in cases:
            with self.subTest(case):
                r = results[case]
                self.assertEqual((r.screen, r.ini, r.status),
                                 (dos_screen(run.screen), run.record, run.status))
        for name, (status, report) in checks.items():
            with self.subTest(f"fsck {name}"):
                self.assertEqual(status, 0, report)

    def test_keys_that_end_early_leave_the_file(self):
        run = RUN["ended_at_once"]
        with DosBox(resident=stand_in("DOS_2")) as box:
            write_ini(box.add("over a file", run.keys), EARLIER)
            box.add("into none", run.keys)
            results = box.run()
        for case, before in (("over a file", EARLIER), ("into none", None)):
            with self.subTest(case):
                r = results[case]
                self.assertEqual((r.screen, r.ini, r.status),
                                 (dos_screen(run.screen), before, run.status))


class Dos1(unittest.TestCase):
    def test_says_so_and_leaves_the_file(self):
        with DosBox(resident=stand_in("DOS_1")) as box:
            write_ini(box.add("run", b"Y"), EARLIER)
            r = box.run()["run"]
        self.assertEqual((r.screen, r.ini), (NEEDS_DOS_2, EARLIER))


if __name__ == "__main__":
    unittest.main()
