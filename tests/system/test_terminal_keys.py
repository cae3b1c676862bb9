"""Keys a terminal sends as escape sequences, at the real binary's terminal.

Each such key arrives as the two codes a DOS console gives, 0 and its PC scan
code; the 0 is rejected with a chirp and the scan code is judged like any
key. Every other complete sequence arrives as one 0. The table gives each
sequence and its codes; the tests derive what it does on a sixteen-colour
question (the screen border) and on the eight-colour 'black' pixel
question of a TEXT display, and check the colours stored.
"""
import time
import unittest

from tests.expected import BORDER_Q, BEEPER_Q, DISPLAY_Q, HEAD, TAPE_Q, TEXT_CUSTOM
from tests.system.quelt import PtyRun, Workdir, on_screen, run_piped

ESC = b"\x1b"

# (name, bytes the terminal sends, the codes that the program must read)
TERMINAL_KEYS = [
    ("up", ESC + b"[A", (0, 0x48)),
    ("down", ESC + b"[B", (0, 0x50)),
    ("right", ESC + b"[C", (0, 0x4D)),
    ("left", ESC + b"[D", (0, 0x4B)),
    ("home", ESC + b"[H", (0, 0x47)),
    ("end", ESC + b"[F", (0, 0x4F)),
    ("up_ss3", ESC + b"OA", (0, 0x48)),
    ("down_ss3", ESC + b"OB", (0, 0x50)),
    ("right_ss3", ESC + b"OC", (0, 0x4D)),
    ("left_ss3", ESC + b"OD", (0, 0x4B)),
    ("home_ss3", ESC + b"OH", (0, 0x47)),
    ("end_ss3", ESC + b"OF", (0, 0x4F)),
    ("home_vt", ESC + b"[1~", (0, 0x47)),
    ("insert", ESC + b"[2~", (0, 0x52)),
    ("delete", ESC + b"[3~", (0, 0x53)),
    ("end_vt", ESC + b"[4~", (0, 0x4F)),
    ("page_up", ESC + b"[5~", (0, 0x49)),
    ("page_down", ESC + b"[6~", (0, 0x51)),
    ("f1", ESC + b"OP", (0, 0x3B)),
    ("f2", ESC + b"OQ", (0, 0x3C)),
    ("f3", ESC + b"OR", (0, 0x3D)),
    ("f4", ESC + b"OS", (0, 0x3E)),
    ("f1_vt", ESC + b"[11~", (0, 0x3B)),
    ("f4_vt", ESC + b"[14~", (0, 0x3E)),
    ("f1_linux", ESC + b"[[A", (0, 0x3B)),
    ("f5_linux", ESC + b"[[E", (0, 0x3F)),
    ("f5", ESC + b"[15~", (0, 0x3F)),
    ("f6", ESC + b"[17~", (0, 0x40)),
    ("f7", ESC + b"[18~", (0, 0x41)),
    ("f8", ESC + b"[19~", (0, 0x42)),
    ("f9", ESC + b"[20~", (0, 0x43)),
    ("f10", ESC + b"[21~", (0, 0x44)),
    # Keys with Shift, Ctrl or Alt, and sequences of no key the program knows.
    ("ctrl_right", ESC + b"[1;5C", (0,)),
    ("shift_up", ESC + b"[1;2A", (0,)),
    ("ctrl_delete", ESC + b"[3;5~", (0,)),
    ("f11", ESC + b"[23~", (0,)),
    ("back_tab", ESC + b"[Z", (0,)),
    ("unknown_letter", ESC + b"[M", (0,)),
    ("unknown_ss3_letter", ESC + b"OM", (0,)),
    ("alt_m", ESC + b"m", (0,)),
    ("alt_capital_a", ESC + b"A", (0,)),
    ("private_sequence", ESC + b"[?1;2c", (0,)),
    # Alt sent as an ESC before the key's own sequence: one key all the same.
    ("alt_up", ESC + ESC + b"[A", (0,)),
    ("alt_page_down", ESC + ESC + b"[6~", (0,)),
    ("alt_f1_ss3", ESC + ESC + b"OP", (0,)),
    ("alt_f1_linux", ESC + ESC + b"[[A", (0,)),
]

SIXTEEN_COLOURS = b"ABCDEFGHIJKLMNOP"
EIGHT_COLOURS = b"ABCDEFGH"
AT_THE_BORDER = b"NTNY"


def chosen(codes, allowed):
    """The colour index the codes choose on a question, or None."""
    for code in codes:
        folded = code - 0x20 if 0x61 <= code <= 0x7A else code
        if folded in allowed:
            return folded - ord("A")
    return None


def border_run(sequence, codes):
    """The sequence at the border question, then B, C and D as needed."""
    border = chosen(codes, SIXTEEN_COLOURS)
    keys = AT_THE_BORDER + sequence + b"BCD"
    if border is None:
        return keys, bytes([0, 0, 0xFF, 1, 2, 3, 0])
    return keys, bytes([0, 0, 0xFF, border, 1, 2, 0])


def black_pixel_run(sequence, codes):
    """Border B and 'white' P, then the sequence at the 'black' pixels, then C."""
    black = chosen(codes, EIGHT_COLOURS)
    keys = AT_THE_BORDER + b"BP" + sequence + b"C"
    return keys, bytes([0, 0, 0xFF, 1, 15, 2 if black is None else black, 0])


class TerminalKeys(unittest.TestCase):
    def run_all(self, cases):
        """Runs (name, keys, record) cases side by side, each in its own terminal."""
        started = []
        for name, keys, record in cases:
            wd = Workdir().__enter__()
            self.addCleanup(wd.__exit__, None, None, None)
            run = PtyRun(wd.path)
            self.addCleanup(run.close)
            started.append((name, keys, record, wd, run))
        for name, keys, record, wd, run in started:
            run.read_until(on_screen(HEAD))
            run.send(keys)
        for name, keys, record, wd, run in started:
            with self.subTest(name):
                self.assertEqual(run.wait(timeout=30), 0)
                self.assertEqual(run.screen, on_screen(TEXT_CUSTOM))
                self.assertEqual(wd.read_ini(), record)

    def test_on_a_sixteen_colour_question(self):
        self.run_all([(name, *border_run(sequence, codes))
                      for name, sequence, codes in TERMINAL_KEYS])

    def test_on_the_eight_colour_question(self):
        self.run_all([(name, *black_pixel_run(sequence, codes))
                      for name, sequence, codes in TERMINAL_KEYS])

    def test_cursor_keys_choose_as_on_dos(self):
        # Right chooses M (LIGHTRED) after its chirp; on the eight colours
        # Up chooses H, and Down draws a second chirp and leaves C to choose.
        self.run_all([
            ("right_on_the_border", AT_THE_BORDER + ESC + b"[CBC",
             bytes([0, 0, 0xFF, 12, 1, 2, 0])),
            ("up_on_the_black_pixels", AT_THE_BORDER + b"BP" + ESC + b"[A",
             bytes([0, 0, 0xFF, 1, 15, 7, 0])),
            ("down_on_the_black_pixels", AT_THE_BORDER + b"BP" + ESC + b"[BC",
             bytes([0, 0, 0xFF, 1, 15, 2, 0])),
        ])

    def test_keys_typed_ahead_among_sequences_are_kept(self):
        # A wrong key, then Right, Down and B while its chirp plays: Right
        # chooses M for the border, Down P for the 'white' pixels.
        self.run_all([("typed_ahead", AT_THE_BORDER + b"1" + ESC + b"[C" + ESC + b"[BBC",
                       bytes([0, 0, 0xFF, 12, 15, 1, 0]))])


class BytesApart(unittest.TestCase):
    """The wait that tells the Escape key from the start of a sequence."""

    def at_the_border(self):
        wd = Workdir().__enter__()
        self.addCleanup(wd.__exit__, None, None, None)
        run = PtyRun(wd.path)
        self.addCleanup(run.close)
        run.read_until(on_screen(HEAD))
        run.send(AT_THE_BORDER)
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
            out, status = run_piped(AT_THE_BORDER + ESC + b"[CBD", wd.path)
            self.assertEqual((out, status), (TEXT_CUSTOM, 0))
            self.assertEqual(wd.read_ini(), bytes([0, 0, 0xFF, 2, 1, 3, 0]))


if __name__ == "__main__":
    unittest.main()
