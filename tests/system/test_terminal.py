"""The real binary at a terminal: raw single keys, and the terminal given back."""
import unittest

from tests.expected import DEFAULT_RECORD, HEAD, RUN, SAVED, TEXT_CUSTOM
from tests.system.quelt import PtyRun, Workdir, on_screen


class AtTheTerminal(unittest.TestCase):
    def setUp(self):
        self.wd = Workdir().__enter__()
        self.addCleanup(self.wd.__exit__, None, None, None)

    def start(self):
        run = PtyRun(self.wd.path)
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
        # Ctrl-C, Ctrl-\, Ctrl-Z, Ctrl-S, Ctrl-D, Ctrl-V and Enter: each only chirps.
        run = self.start()
        run.read_until(on_screen(HEAD))
        run.send(b"\x03\x1c\x1a\x13\x04\x16\ry")
        self.assertEqual(run.wait(timeout=20), 0)
        self.assertEqual(run.screen, on_screen(HEAD + SAVED))
        self.assertEqual(self.wd.read_ini(), DEFAULT_RECORD)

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
