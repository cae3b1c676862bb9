"""The packages' autopkgtest (debian/tests/control), run by autopkgtest's
null runner on a copy of the tree, as Debian's CI runs it on the source:
it builds the packages, installs them on this machine itself, runs each
test of the control file against the installed program, and every one
passes. What it installed is purged afterwards. Where another install
holds the dpkg lock, its apt waits for it, and a lock held beyond that
wait fails the test with a sentence that says so."""
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from tests.packaging.as_a_user import SOURCE, copy_tree, user_environment
from tests.packaging.test_debian_package import install_here


# How long autopkgtest's apt waits for a dpkg lock that another apt or dpkg
# holds (DPkg::Lock::Timeout), and what apt says when the wait is over.
LOCK_WAIT_SECONDS = 900
LOCK_HELD = "Could not get lock"


def control_tests():
    """The names of the tests in debian/tests/control."""
    with open(os.path.join(SOURCE, "debian", "tests", "control")) as f:
        return [name for names in re.findall(r"^Tests: (.+)$", f.read(), re.M)
                for name in names.replace(",", " ").split()]


class Autopkgtest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        install_here(cls)
        scratch = tempfile.mkdtemp(prefix="queltcfg-autopkgtest-")
        cls.addClassCleanup(shutil.rmtree, scratch, True)
        tree = os.path.join(scratch, "queltcfg")
        copy_tree(tree)
        summary = os.path.join(scratch, "summary")
        # The null runner runs apt on this machine, in this environment.
        apt_config = os.path.join(scratch, "apt.conf")
        with open(apt_config, "w") as f:
            f.write(f'DPkg::Lock::Timeout "{LOCK_WAIT_SECONDS}";\n')
        # The trailing slash names an unbuilt tree, which autopkgtest builds.
        cls.done = subprocess.run(["autopkgtest", f"--summary-file={summary}", tree + "/",
                                   "--", "null"],
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, text=True,
                                  env=dict(user_environment(), APT_CONFIG=apt_config))
        # A line a test: its name and its result, and after a failure why;
        # a run that stopped early writes none, or lines of another form.
        cls.results = {}
        if os.path.exists(summary):
            with open(summary) as f:
                for words in (line.split() for line in f if line.strip()):
                    cls.results[words[0]] = words[1] if len(words) > 1 else ""

    def test_every_test_of_the_control_file_passes(self):
        if LOCK_HELD in self.done.stdout:
            self.fail(f"Another install held the dpkg lock for more than {LOCK_WAIT_SECONDS} "
                      f"seconds, so autopkgtest could not install the packages:\n"
                      + self.done.stdout[-3000:])
        self.assertEqual(self.results, {name: "PASS" for name in control_tests()},
                         self.done.stdout[-3000:])
        self.assertEqual(self.done.returncode, 0, self.done.stdout[-3000:])


if __name__ == "__main__":
    unittest.main()
