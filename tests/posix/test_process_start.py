"""What the parent leaves the process at its start: standard descriptors
closed. (Signals ignored at the start: test_signals; input or output left
non-blocking: test_piped and test_terminal.)"""
import os
import subprocess
import unittest

from tests.expected import DEFAULT_RECORD, EARLIER
from tests.posix.quelt import BINARY, Workdir, files_beside


class ClosedStandardDescriptors(unittest.TestCase):
    """The run goes on with /dev/null in their place, and never writes a
    prompt into the settings file or reads a key from it."""

    def run_closed(self, closed, keys, earlier):
        with Workdir() as wd:
            if earlier is not None:
                wd.write_ini(earlier)
            read_end, write_end = os.pipe()
            os.write(write_end, keys)
            os.close(write_end)

            def close_them():
                for fd in closed:
                    os.close(fd)
            p = subprocess.run([BINARY], stdin=read_end, stdout=subprocess.DEVNULL,
                               cwd=wd.path, preexec_fn=close_them, timeout=30)
            os.close(read_end)
            return p.returncode, wd.read_ini(), files_beside(wd)

    def test_closed_standard_descriptors(self):
        # (closed, keys, earlier, status, file afterwards)
        cases = [
            ((1,), b"Y", EARLIER, 0, DEFAULT_RECORD),
            ((1,), b"N", EARLIER, 255, EARLIER),
            ((1, 2), b"N", None, 255, None),
            ((0,), b"Y", EARLIER, 255, EARLIER),
            ((0, 1, 2), b"Y", None, 255, None),
        ]
        for closed, keys, earlier, status, stored in cases:
            with self.subTest(closed=closed, keys=keys, earlier=earlier is not None):
                self.assertEqual(self.run_closed(closed, keys, earlier), (status, stored, []))


if __name__ == "__main__":
    unittest.main()
