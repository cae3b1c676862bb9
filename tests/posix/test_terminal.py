"""The real binary at a terminal: raw single keys, and the terminal given back."""
import os
import termios
import time
import unittest

from tests.expected import (BEEPER_Q, BORDER_Q, DEFAULT_RECORD, DISPLAY_Q, HEAD, RUN, SAVED,
                            TAPE_Q, TEXT_CUSTOM)
from tests.posix.quelt import PtyRun, Workdir, on_screen, run_piped, wait_for
from tests.posix.sound import SWEEP_FRAMES, SoundCard, split_sweeps


class AtTheTerminal(unittest.TestCase):
    def setUp(self):
        self.wd = self.enterContext(Workdir())

    def start(self, **options):
        run = PtyRun(self.wd.path, **options)
        self.addCleanup(run.close)
        return run

    def test_keys_are_not_echoed_and_lines_end_in_cr_lf(self):
        run = self.start()
        run.read_until(on_screen(HEAD))
        run.send(b"NTNYAHA")
        self.assertEqual(run.wait(), 0)
        self.assertEqual(run.screen, on_screen(TEXT_CUSTOM))
        self.assertEqual(self.wd.read_ini(), RUN["text"].record)

    def test_prompt_without_line_feed_is_shown_while_waiting(self):
        run = self.start()
        run.read_until(on_screen(HEAD))
        run.send(b"NT")
        run.read_until(b"beeper enabled ? [Y/N]")
        run.send(b"NYAHA")
        self.assertEqual(run.wait(), 0)

    def test_keys_typed_ahead_are_kept(self):
        run = self.start()
        run.send(b"x\rNTNYAHA")  # before the banner is even out
        self.assertEqual(run.wait(), 0)
        # The terminal may echo what came before the program took the keys.
        self.assertTrue(run.screen.endswith(on_screen(TEXT_CUSTOM)), run.screen[:80])
        self.assertEqual(self.wd.read_ini(), RUN["text"].record)

    def test_terminal_keys_are_only_rejected_keys(self):
        # Ctrl-C, Ctrl-S, Ctrl-D, Ctrl-V, Ctrl-O and Enter: each only chirps.
        # (Ctrl-\ and Ctrl-Z quit and suspend: see test_signals.)
        run = self.start()
        run.read_until(on_screen(HEAD))
        run.send(b"\x03\x13\x04\x16\x0f\ry")
        self.assertEqual(run.wait(timeout=20), 0)
        self.assertEqual(run.screen, on_screen(HEAD + SAVED))
        self.assertEqual(self.wd.read_ini(), DEFAULT_RECORD)

    def test_interrupt_key_is_one_rejected_key(self):
        # Whatever key the terminal has for an interrupt, it is switched off:
        # the key is one code, one chirp, and the question waits on.
        for name, special_keys, key in (
                ("ctrl_c", None, b"\x03"),
                ("ctrl_g_as_interrupt_key", {termios.VINTR: b"\x07"}, b"\x07")):
            with self.subTest(name):
                card = SoundCard(self.wd.path, f"{self.wd.path}/{name}.raw")
                run = self.start(special_keys=special_keys, env=card.environment())
                run.read_until(on_screen(HEAD))
                run.send(key)
                self.assertTrue(wait_for(lambda: len(card.samples()) >= SWEEP_FRAMES))
                run.read_for(0.3)
                self.assertIsNone(run.proc.poll())
                self.assertEqual(run.screen, on_screen(HEAD))
                run.send(b"y")
                self.assertEqual(run.wait(), 0)
                self.assertEqual(run.screen, on_screen(HEAD + SAVED))
                self.assertEqual(run.mode_now(), run.mode_before)
                sweeps, rest = split_sweeps(card.samples())
                self.assertEqual((len(sweeps), len(rest)), (1, 0))

    def test_input_flags_that_would_change_a_key_are_off(self):
        # The terminal set to change what a key sends: each key at the border
        # is one wrong key, or the codes of a key without a character code,
        # as its codes are on a pipe; the terminal gets the flag back.
        # (the terminal's flag, the key, its codes)
        for flag, key, codes in (("ISTRIP", b"\xc1", b"\xc1"),      # not "A"
                                 ("IUCLC", b"\x1b[A", b"\x00H"),    # Up, not ESC [ a
                                 ("PARMRK", b"\xff", b"\xff")):     # not FF FF
            with self.subTest(flag):
                card = SoundCard(self.wd.path, f"{self.wd.path}/{flag}.raw")
                run = self.start(input_flags=getattr(termios, flag), env=card.environment())
                run.read_until(on_screen(HEAD))
                run.send(b"NTNY")
                run.read_until(on_screen(HEAD + DISPLAY_Q + BEEPER_Q + TAPE_Q + BORDER_Q))
                run.send(key)
                self.assertTrue(wait_for(lambda: len(card.samples()) >= SWEEP_FRAMES))
                run.send(b"AHA")
                status = run.wait()
                with Workdir() as piped:
                    screen, piped_status = run_piped(b"NTNY" + codes + b"AHA", piped.path)
                    self.assertEqual((status, run.screen, self.wd.read_ini()),
                                     (piped_status, on_screen(screen), piped.read_ini()))
                self.assertEqual(run.mode_now(), run.mode_before)
                sweeps, rest = split_sweeps(card.samples())
                self.assertEqual((len(sweeps), len(rest)), (1, 0))

    def test_signal_keys_are_off_only_at_a_terminal_not_the_controlling_one(self):
        # There the program reads the quit key itself (see test_signals).
        for controlling in (True, False):
            with self.subTest(controlling=controlling):
                run = self.start(controlling=controlling)
                run.read_until(on_screen(HEAD))
                self.assertEqual(bool(run.mode_now()[3] & termios.ISIG), controlling)
                run.send(b"y")
                self.assertEqual(run.wait(), 0)
                self.assertEqual(run.mode_now(), run.mode_before)

    def test_output_a_non_blocking_terminal_cannot_take_at_once_arrives_whole(self):
        # The terminal's open file is non-blocking, and its output already
        # nearly full when the program starts: the reader reads nothing
        # until the program has written more than the terminal holds, and
        # then every byte arrives.
        filler = []

        def fill(run):
            # The terminal moves what it was given to the reader's side on
            # its own time, which frees room after a write was refused: it
            # is full once a pause has let nothing more in.
            while True:
                written = 0
                try:
                    while True:
                        written += os.write(run.slave, b"x" * 256)
                except BlockingIOError:
                    pass
                filler.append(written)
                if written == 0:
                    break
                time.sleep(0.05)
            # Room for a little of the program's output, far less than all of
            # it: the terminal frees what the reader takes in 256-byte pieces.
            filler.append(-len(os.read(run.master, 512)))
        run = self.start(echo=False, nonblocking=True, before_start=fill)
        run.wait_until(lambda: run.mode_now() != run.mode_before)
        run.send(b"NTNYAHA")
        time.sleep(0.5)
        self.assertIsNone(run.proc.poll(), "the program did not wait for its output to go")
        filler_unread = b"x" * sum(filler)
        run.read_until(on_screen(TEXT_CUSTOM), timeout=30)
        self.assertEqual(run.wait(), 0)
        self.assertEqual(run.screen, filler_unread + on_screen(TEXT_CUSTOM))
        self.assertEqual(self.wd.read_ini(), RUN["text"].record)

    def test_terminal_settings_are_given_back(self):
        for keys in (b"Y", b"NTNYAHA"):
            with self.subTest(keys):
                run = self.start()
                run.read_until(on_screen(HEAD))
                self.assertNotEqual(run.mode_now(), run.mode_before)
                run.send(keys)
                self.assertEqual(run.wait(), 0)
                self.assertEqual(run.mode_now(), run.mode_before)


if __name__ == "__main__":
    unittest.main()
