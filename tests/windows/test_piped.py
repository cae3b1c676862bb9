"""queltcfg.exe with its keys on a pipe, as a script runs it, held byte for
byte to the run table in the DOS program's form: every line feed CR LF."""
import os
import unittest

from tests.dos.dosbox import dos_screen
from tests.expected import BIOS_TICK, EARLIER, REFUSAL, REFUSALS, RUNS
from tests.posix.quelt import Workdir
from tests.windows.wine import PROGRAM, TEST_BUILD, run, run_all


def workdir(test, earlier=None):
    return test.enterContext(Workdir(earlier))


class WholeRuns(unittest.TestCase):
    def test_screen_file_and_status(self):
        """Over a longer earlier file, and with none: the runs whose input
        ends first keep what was there and make nothing."""
        cases = [(r, earlier, workdir(self, earlier)) for earlier in (EARLIER, None) for r in RUNS]
        results = run_all([(PROGRAM, r.keys, wd.path) for r, _, wd in cases])
        for (r, earlier, wd), (out, err, status) in zip(cases, results):
            with self.subTest(r.name, earlier=earlier is not None):
                self.assertEqual(out, dos_screen(r.screen), f"status {status}, stderr {err!r}")
                self.assertEqual(status, r.status)
                self.assertEqual(wd.read_ini(), earlier if r.record is None else r.record)
                self.assertEqual(os.listdir(wd.path), [] if wd.read_ini() is None else ["QUELT.INI"])

    def test_each_chirp_is_asked_for_and_writes_nothing(self):
        # The test build describes each chirp on standard error.
        cases = [(r, workdir(self)) for r in RUNS]
        results = run_all([(TEST_BUILD, r.keys, wd.path) for r, wd in cases])
        for (r, wd), (out, err, status) in zip(cases, results):
            with self.subTest(r.name):
                self.assertEqual((out, status), (dos_screen(r.screen), r.status))
                chirps = [line for line in err.decode().splitlines() if line.startswith("chirp")]
                self.assertEqual(len(chirps), r.chirps)


class Chirp(unittest.TestCase):
    def test_a_rising_sweep_of_about_a_quarter_second(self):
        with Workdir() as wd:
            _, err, status = run(TEST_BUILD, b"1Y", wd.path)
        self.assertEqual(status, 0)
        chirp, = [line.split()[1:] for line in err.decode().splitlines()
                  if line.startswith("chirp")]
        rate, count, lead, *runs = map(int, chirp)
        # 255 steps of 25 microseconds, each counted as one BIOS tick; the
        # first 19, at 18 Hz and below, are silence.
        self.assertAlmostEqual(count / rate, 255 * BIOS_TICK, delta=0.002)
        self.assertAlmostEqual(lead / rate, 19 * BIOS_TICK, delta=0.0005)
        # From 19 Hz up to 254 Hz: the half-periods shrink as it goes.
        self.assertGreater(runs[0], 1.5 * runs[-2], runs)
        self.assertAlmostEqual(rate / (2 * runs[-2]), 254, delta=15)
        self.assertEqual(runs, sorted(runs, reverse=True)[:len(runs) - 1] + runs[-1:])


# How this suite makes each store refusal of the table that wine can have,
# once QUELT.INI is what the row's `before` says; and why it cannot have the
# others.
def nothing_more(wd):
    pass


def read_only_file(wd):
    # Wine makes a file that nobody may write read-only, for root too.
    os.chmod(wd.ini, 0o444)


MADE_HERE = {
    "directory_named_quelt_ini": nothing_more,
    "read_only_file": read_only_file,
}
NOT_MADE_HERE = {
    **{name: "wine runs as the suite's user, root in CI, whom no directory mode binds, and not "
             "as nobody: its prefix must be its user's own"
       for name in ("unwritable_directory", "file_in_an_unwritable_directory")},
    **{name: "a file size limit reaches the wine server that the run starts, and the server "
             "crashes of it; no file system of its own is filled for wine"
       for name in ("full_disk_default_over_earlier", "full_disk_default_into_none",
                    "full_disk_custom_over_earlier", "full_disk_custom_into_none")},
}


class Refusals(unittest.TestCase):
    def test_every_refusal_wine_can_have(self):
        self.assertEqual(set(MADE_HERE) | set(NOT_MADE_HERE), set(REFUSAL))
        rows = [(r, workdir(self, r.before)) for r in REFUSALS if r.name in MADE_HERE]
        for refusal, wd in rows:
            MADE_HERE[refusal.name](wd)
        results = run_all([(PROGRAM, refusal.keys, wd.path) for refusal, wd in rows])
        for (refusal, wd), (out, _, status) in zip(rows, results):
            with self.subTest(refusal.name):
                self.assertEqual((out, status, wd.ini_now()),
                                 (dos_screen(refusal.screen), refusal.status, refusal.after))


if __name__ == "__main__":
    unittest.main()
