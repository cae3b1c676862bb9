"""The real binary with its keys on a pipe, as a script would run it."""
import os
import subprocess
import time
import unittest

from tests.expected import (BANNER, BEEPER_Q, BLACK_Q_TEXT, BORDER_Q, CANT_CREATE, CANT_WRITE,
                            DEFAULT_RECORD, DISPLAY_Q, EARLIER, HEAD, NOBODY, RUN, RUNS, SAVED,
                            TAPE_Q, TEXT_CUSTOM, WHITE_Q)
from tests.posix.quelt import BINARY, RUN_PREFIX, Workdir, run_piped


class WholeRuns(unittest.TestCase):
    def test_screen_file_and_status(self):
        """Runs to the end, and runs whose input ends first: those keep the
        earlier settings."""
        for run in RUNS:
            with self.subTest(run.name), Workdir() as wd:
                wd.write_ini(EARLIER)
                out, rc = run_piped(run.keys, wd.path)
                self.assertEqual(out, run.screen)
                self.assertEqual(wd.read_ini(), EARLIER if run.record is None else run.record)
                self.assertEqual(rc, run.status)

    def test_arguments_are_ignored(self):
        with Workdir() as wd:
            out, rc = run_piped(b"Y", wd.path, argv=["--help", "-x"])
            self.assertEqual((out, rc, wd.read_ini()), (HEAD + "Default configuration saved.\n",
                                                        0, DEFAULT_RECORD))


class PipesBothWays(unittest.TestCase):
    """A program on the other end of both pipes answers each prompt as it comes."""

    def test_each_prompt_comes_before_its_key_is_awaited(self):
        steps = [(HEAD, b"N"), (DISPLAY_Q, b"T"), (BEEPER_Q, b"N"), (TAPE_Q, b"Y"),
                 (BORDER_Q, b"A"), (WHITE_Q, b"H"), (BLACK_Q_TEXT, b"A")]
        with Workdir() as wd:
            proc = subprocess.Popen([*RUN_PREFIX, BINARY], stdin=subprocess.PIPE,
                                    stdout=subprocess.PIPE, cwd=wd.path)
            try:
                for prompt, key in steps:
                    wanted = prompt.encode("latin-1")
                    got = b""
                    while len(got) < len(wanted):
                        chunk = os.read(proc.stdout.fileno(), len(wanted) - len(got))
                        self.assertTrue(chunk, f"output ended before {prompt!r}")
                        got += chunk
                    self.assertEqual(got, wanted)
                    proc.stdin.write(key)
                    proc.stdin.flush()
                self.assertEqual(proc.wait(timeout=30), 0)
            finally:
                proc.kill()
                proc.wait()
            self.assertEqual(wd.read_ini(), RUN["text"].record)


class NonBlockingOutput(unittest.TestCase):
    def test_output_a_full_pipe_cannot_take_at_once_arrives_whole(self):
        # The pipe's open file is non-blocking and the pipe full when the
        # program starts: its reader reads nothing until the program has had
        # to wait, and then every byte arrives. (A terminal: test_terminal.)
        with Workdir() as wd:
            read_end, write_end = os.pipe()
            os.set_blocking(write_end, False)
            filled = 0
            try:
                while True:
                    filled += os.write(write_end, b"x" * 4096)
            except BlockingIOError:
                pass
            proc = subprocess.Popen([*RUN_PREFIX, BINARY], stdin=subprocess.PIPE,
                                    stdout=write_end, cwd=wd.path)
            os.close(write_end)
            try:
                proc.stdin.write(RUN["text"].keys)
                proc.stdin.close()
                time.sleep(0.5)
                self.assertIsNone(proc.poll(), "the program did not wait for its output to go")
                with os.fdopen(read_end, "rb") as output:
                    got = output.read()
                self.assertEqual(proc.wait(timeout=30), 0)
            finally:
                proc.kill()
                proc.wait()
            self.assertEqual(got, b"x" * filled + RUN["text"].screen.encode("latin-1"))
            self.assertEqual(wd.read_ini(), RUN["text"].record)


class NonBlockingInput(unittest.TestCase):
    def test_input_left_non_blocking_waits_for_the_key(self):
        # The pipe's open file is non-blocking and empty when the program
        # starts: it waits for the key all the same.
        with Workdir() as wd:
            wd.write_ini(EARLIER)
            read_end, write_end = os.pipe()
            os.set_blocking(read_end, False)
            p = subprocess.Popen([*RUN_PREFIX, BINARY], stdin=read_end, stdout=subprocess.PIPE,
                                 cwd=wd.path)
            os.close(read_end)
            try:
                time.sleep(0.3)
                self.assertIsNone(p.poll(), "ended before any key")
                os.write(write_end, b"Y")
                os.close(write_end)
                out, _ = p.communicate(timeout=30)
            finally:
                p.kill()
                p.wait()
            self.assertEqual((out.decode(), p.returncode, wd.read_ini()),
                             (HEAD + SAVED, 0, DEFAULT_RECORD))


class InputEnds(unittest.TestCase):
    """The end of the input ends the run: failure, and no settings lost."""

    def test_no_file_is_made(self):
        with Workdir() as wd:
            out, rc = run_piped(b"NTN", wd.path)
            self.assertEqual(rc, 255)
            self.assertEqual(os.listdir(wd.path), [])


class StoreFailures(unittest.TestCase):
    def test_directory_named_like_the_file(self):
        with Workdir() as wd:
            os.mkdir(wd.ini)
            out, rc = run_piped(b"Y", wd.path)
            self.assertEqual((out, rc), (BANNER + CANT_CREATE, 255))

    def test_full_disk_on_both_paths(self):
        # No file may grow: the disk is full for this run.
        for keys, screen in ((b"Y", HEAD + CANT_WRITE), (b"NTNYAHA", TEXT_CUSTOM)):
            for earlier in (EARLIER, None):
                with self.subTest(keys=keys, earlier=earlier), Workdir() as wd:
                    if earlier is not None:
                        wd.write_ini(earlier)
                    out, rc = run_piped(keys, wd.path, file_size_limit=0)
                    self.assertEqual((out, rc), (screen, 255))
                    self.assertEqual(wd.read_ini(), earlier)
                    self.assertEqual(os.listdir(wd.path), [] if earlier is None else ["QUELT.INI"])

    def test_refused_as_an_ordinary_user(self):
        # Root ignores file modes, so these run as nobody.
        with self.subTest("read-only file"), Workdir() as wd:
            wd.write_ini(EARLIER)
            os.chmod(wd.ini, 0o444)
            os.chown(wd.path, NOBODY, NOBODY)
            out, rc = run_piped(b"Y", wd.path, user=NOBODY)
            self.assertEqual((out, rc), (BANNER + CANT_CREATE, 255))
            self.assertEqual(wd.read_ini(), EARLIER)
        with self.subTest("unwritable directory"), Workdir() as wd:
            os.chmod(wd.path, 0o555)
            out, rc = run_piped(b"Y", wd.path, user=NOBODY)
            self.assertEqual((out, rc), (BANNER + CANT_CREATE, 255))
            self.assertIsNone(wd.read_ini())

    def test_created_file_is_ordinary_and_writable(self):
        with Workdir() as wd:
            old = os.umask(0o022)
            try:
                run_piped(b"Y", wd.path)
            finally:
                os.umask(old)
            self.assertEqual(os.stat(wd.ini).st_mode & 0o777, 0o644)


if __name__ == "__main__":
    unittest.main()
