"""The packages' autopkgtest (debian/tests/control), run by autopkgtest's
null runner on a copy of the tree, as Debian's CI runs it on the source:
it builds the packages, installs them on this machine itself, runs each
test of the control file against the installed program, and every one
passes. What it installed is purged afterwards. Where another install
holds the dpkg lock, the run waits for it first, and a lock held beyond
that wait, or taken again before autopkgtest's own install, fails the test
with a sentence that says so."""
import fcntl
import os
import re
import shutil
import signal
import subprocess
import tempfile
import unittest

from tests.packaging.as_a_user import SOURCE, copy_tree, user_environment
from tests.packaging.test_debian_package import install_here


# The lock that apt and dpkg take for an install, and how long the run
# waits for another install to let it go; autopkgtest's apt waits as long
# (DPkg::Lock::Timeout), but its dpkg does not wait, and says so.
DPKG_LOCK = "/var/lib/dpkg/lock-frontend"
LOCK_WAIT_SECONDS = 900
LOCK_HELD = ("Could not get lock", "dpkg frontend lock was locked")
HELD_TOO_LONG = (f"Another install held the dpkg lock ({DPKG_LOCK}) for more than "
                 f"{LOCK_WAIT_SECONDS} seconds, or took it again")


def wait_for_the_dpkg_lock():
    """Waits until no other install holds the dpkg lock, as apt and dpkg
    hold it, for LOCK_WAIT_SECONDS at most; True if it was let go."""
    def waited_too_long(*_):
        raise TimeoutError
    descriptor = os.open(DPKG_LOCK, os.O_RDWR | os.O_CREAT, 0o640)
    before = signal.signal(signal.SIGALRM, waited_too_long)
    signal.alarm(LOCK_WAIT_SECONDS)
    try:
        fcntl.lockf(descriptor, fcntl.LOCK_EX)
        return True
    except TimeoutError:
        return False
    finally:
        signal.alarm(0)
        signal.signal(signal.SIGALRM, before)
        os.close(descriptor)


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
        cls.lock_let_go = wait_for_the_dpkg_lock()
        if not cls.lock_let_go:
            return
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
        if not self.lock_let_go:
            self.fail(f"{HELD_TOO_LONG}: autopkgtest was not run.")
        if any(held in self.done.stdout for held in LOCK_HELD):
            self.fail(f"{HELD_TOO_LONG}, so autopkgtest could not install the packages:\n"
                      + self.done.stdout[-3000:])
        self.assertEqual(self.results, {name: "PASS" for name in control_tests()},
                         self.done.stdout[-3000:])
        self.assertEqual(self.done.returncode, 0, self.done.stdout[-3000:])


if __name__ == "__main__":
    unittest.main()
