"""`make install` with DESTDIR and PREFIX, in a build and a root of its own."""
import os
import shutil
import subprocess
import tempfile
import unittest

from tests.expected import DEFAULT_RECORD
from tests.packaging.as_a_user import run_or_fail

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))


class Install(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="queltcfg-install-")
        cls.root = os.path.join(cls.scratch, "root")
        cls.build = os.path.join(cls.scratch, "build")
        try:
            run_or_fail(["make", "-C", SOURCE, "install", f"BUILD={cls.build}",
                         f"DESTDIR={cls.root}", "PREFIX=/usr"])
        except AssertionError:
            shutil.rmtree(cls.scratch, ignore_errors=True)
            raise

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def expected_files(self):
        files = {"usr/bin/queltcfg", "usr/share/man/man1/queltcfg.1",
                 "usr/share/queltcfg/QUELTCFG.COM"}
        if os.environ.get("QUELTCFG_SOUND_BUILT") == "1":
            files.add("usr/libexec/queltcfg/queltcfg-sound")
        return files

    def test_each_file_in_its_place_and_nothing_else(self):
        found = set()
        for folder, _, names in os.walk(self.root):
            found |= {os.path.relpath(os.path.join(folder, n), self.root) for n in names}
        self.assertEqual(found, self.expected_files())
        for program in ("usr/bin/queltcfg", "usr/libexec/queltcfg/queltcfg-sound"):
            if program in found:
                self.assertTrue(os.access(os.path.join(self.root, program), os.X_OK), program)

    def test_manual_page_is_the_one_in_the_tree(self):
        with open(os.path.join(self.root, "usr/share/man/man1/queltcfg.1"), "rb") as f:
            installed = f.read()
        with open(os.path.join(SOURCE, "doc", "queltcfg.1"), "rb") as f:
            self.assertEqual(installed, f.read())

    def test_installed_program_runs(self):
        with tempfile.TemporaryDirectory() as cwd:
            done = subprocess.run([os.path.join(self.root, "usr/bin/queltcfg")], input=b"Y",
                                  stdout=subprocess.PIPE, cwd=cwd, timeout=30)
            self.assertEqual(done.returncode, 0)
            with open(os.path.join(cwd, "QUELT.INI"), "rb") as f:
                self.assertEqual(f.read(), DEFAULT_RECORD)


if __name__ == "__main__":
    unittest.main()
