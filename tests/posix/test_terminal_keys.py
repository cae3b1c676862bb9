"""Keys a terminal sends as escape sequences, at the real binary's terminal.

Every case of tests/terminal_keys.txt is typed at the program's terminal,
burst by burst, on a sixteen-colour question (the screen border) and on the
eight-colour 'black' pixel question of a TEXT display. At the terminal it
must do exactly what its codes do on a pipe, where every byte is a code and
tests/runs.txt holds what the program does; the runs of that table with
keys without a character code are also typed here with the keys' sequences
in place of their codes.
"""
import subprocess
import time
import unittest

from tests.expected import (BORDER_Q, BEEPER_Q, DISPLAY_Q, HEAD, RUNS, TAPE_Q, TERMINAL_KEYS,
                            TEXT_CUSTOM)
from tests.posix.quelt import BINARY, PtyRun, Workdir, on_screen, run_piped

ESC = b"\x1b"
# The pause after a burst. It must be longer than the wait that ends a
# sequence, counted from when the program reads again: a burst that gives a
# rejected code and then leaves a sequence unfinished (ESC ESC ESC) is read
# on once that code's chirp has ended, so the pause outlasts a chirp too.
PAUSE = 0.6
# Runs started side by side at once.
BATCH = 40

KEYS = [key for group in TERMINAL_KEYS.values() for key in group]
# (before the case, after it): the keys after answer whatever is left.
AT_THE_BORDER = (b"NTNY", b"BCDEF")
AT_THE_BLACK_PIXELS = (b"NTNYBP", b"CDE")


class TerminalKeys(unittest.TestCase):
    def workdir(self):
        return self.enterContext(Workdir())

    def run_all(self, cases):
        """Runs (name, [bursts typed], keys on a pipe) cases, a batch at a
        time, each in a terminal of its own beside the same keys' codes on a
        pipe, and holds each to its piped run. The terminal echoes nothing,
        so keys that a run leaves unread do not show after its end."""
        for first in range(0, len(cases), BATCH):
            started = []
            for name, bursts, piped_keys in cases[first:first + BATCH]:
                wd, piped = self.workdir(), self.workdir()
                run = PtyRun(wd.path, echo=False)
                self.addCleanup(run.close)
                on_a_pipe = subprocess.Popen([BINARY], stdin=subprocess.PIPE,
                                             stdout=subprocess.PIPE, cwd=piped.path)
                self.addCleanup(lambda p=on_a_pipe: p.poll() is None and p.kill())
                on_a_pipe.stdin.write(piped_keys)
                on_a_pipe.stdin.close()
                started.append((name, bursts, piped_keys, wd, run, piped, on_a_pipe))
            for _, _, _, _, run, _, _ in started:
                run.read_until(on_screen(HEAD))
            for burst_index in range(max(len(bursts) for _, bursts, *_ in started)):
                for _, bursts, _, _, run, _, _ in started:
                    if burst_index < len(bursts):
                        run.send(bursts[burst_index])
                time.sleep(PAUSE)
            for name, _, _, wd, run, piped, on_a_pipe in started:
                with self.subTest(name):
                    screen = on_a_pipe.stdout.read()
                    on_a_pipe.stdout.close()
                    self.assertEqual(on_a_pipe.wait(timeout=30), 0,
                                     "the keys after the case do not end the run")
                    self.assertEqual(run.wait(timeout=30), 0)
                    self.assertEqual(run.screen, on_screen(screen.decode("latin-1")))
                    self.assertEqual(wd.read_ini(), piped.read_ini())

    def every_key(self, question):
        before, after = question
        return [(key.name, [before] + key.bursts + [after], before + key.codes + after)
                for key in KEYS]

    def test_on_a_sixteen_colour_question(self):
        self.run_all(self.every_key(AT_THE_BORDER))

    def test_on_the_eight_colour_question(self):
        self.run_all(self.every_key(AT_THE_BLACK_PIXELS))

    def test_runs_with_keys_without_a_character_code(self):
        # Right chooses M (LIGHTRED) after its chirp; on the eight colours
        # Up chooses H, and Down draws a second chirp: typed as sequences.
        # Codes to the first sequence of the table that gives them (its CSI form).
        sequence_of = {key.codes: key.bursts[0] for key in TERMINAL_KEYS["with_scan_codes"][::-1]}
        cases = []
        for run in RUNS:
            typed = run.keys
            for codes, sequence in sequence_of.items():
                typed = typed.replace(codes, sequence)
            if typed != run.keys and run.record is not None:
                cases.append((run.name, [typed], run.keys))
        self.assertTrue(cases)
        self.run_all(cases)

    def test_keys_typed_ahead_among_sequences_are_kept(self):
        # A wrong key, then Right, Down and B while its chirp plays: Right
        # chooses M for the border, Down P for the 'white' pixels.
        self.run_all([("typed_ahead", [b"NTNY1" + ESC + b"[C" + ESC + b"[BBC"],
                       b"NTNY1\x00M\x00PBC")])


class BytesApart(unittest.TestCase):
    """The wait that tells the Escape key from the start of a sequence."""

    def at_the_border(self):
        wd = self.enterContext(Workdir())
        run = PtyRun(wd.path)
        self.addCleanup(run.close)
        run.read_until(on_screen(HEAD))
        run.send(AT_THE_BORDER[0])
        run.read_until(on_screen(HEAD + DISPLAY_Q + BEEPER_Q + TAPE_Q + BORDER_Q))
        return wd, run

    def finish(self, wd, run, record):
        self.assertEqual(run.wait(timeout=30), 0)
        self.assertEqual(run.screen, on_screen(TEXT_CUSTOM))
        self.assertEqual(wd.read_ini(), record)

    def test_escape_alone(self):
        # The Escape key, once or twice, and later "[" and "C" typed as keys
        # of their own: C chooses, where Right would have chosen M.
        for name, escapes in (("once", ESC), ("twice", ESC + ESC)):
            with self.subTest(name):
                wd, run = self.at_the_border()
                run.send(escapes)
                time.sleep(0.5)
                run.send(b"[CBD")
                self.finish(wd, run, bytes([0, 0, 0xFF, 2, 1, 3, 0]))

    def test_sequence_split_across_writes(self):
        for name, first, second, border in (
                ("after_escape", ESC, b"[C", 12),
                ("after_bracket", ESC + b"[", b"C", 12),
                ("among_digits", ESC + b"[2", b"1~", 3)):  # F10, scan code "D"
            with self.subTest(name):
                wd, run = self.at_the_border()
                run.send(first)
                time.sleep(0.01)
                run.send(second + b"BCD")
                self.finish(wd, run, bytes([0, 0, 0xFF, border, 1, 2, 0]))


class PipedInput(unittest.TestCase):
    def test_escape_sequences_stay_bytes(self):
        # ESC and "[" are rejected one by one and "C" chooses.
        with Workdir() as wd:
            out, status = run_piped(AT_THE_BORDER[0] + ESC + b"[CBD", wd.path)
            self.assertEqual((out, status), (TEXT_CUSTOM, 0))
            self.assertEqual(wd.read_ini(), bytes([0, 0, 0xFF, 2, 1, 3, 0]))


if __name__ == "__main__":
    unittest.main()
