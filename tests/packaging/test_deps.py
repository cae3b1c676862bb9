"""scripts/install-test-deps, which every build target runs first: where
every package is there it looks for their commands and files alone, asking
nothing of dpkg or apt; where some are missing and it does not run as root,
it prints the one apt-get line that installs them and fails, and on a
machine without apt-get it names what is missing and fails, but for the
tests, which go on without it. It runs in plain sh, which need not be
bash."""
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from tests.packaging.as_a_user import SOURCE, as_ordinary_user

SCRIPT = os.path.join(SOURCE, "scripts", "install-test-deps")
PACKAGE_TOOLS = {"dpkg", "dpkg-query", "apt", "apt-get", "apt-cache"}
# The commands the script runs besides those it looks for.
ITS_OWN_TOOLS = ["id", "awk", "tr"]
# What the build needs, as a machine without apt-get is told, and as
# Debian names the packages.
BUILD_TOOLS = {"cmake", "cc", "c++"}
BUILD_PACKAGES = {"cmake", "gcc", "g++"}


class InstallTestDeps(unittest.TestCase):
    # As root the script would install what it finds missing: the tests run
    # it as an ordinary user, for whom it installs nothing.

    def setUp(self):
        # A copy that an ordinary user may read, wherever the tree is.
        self.folder = tempfile.mkdtemp(prefix="queltcfg-deps-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        os.chmod(self.folder, 0o755)
        self.script = shutil.copy(SCRIPT, os.path.join(self.folder, "install-test-deps"))

    def test_asks_nothing_of_dpkg_or_apt_where_everything_is_there(self):
        # The test suite runs after it, so everything is there.
        for group in ("build", "packages", "release", "test"):
            with self.subTest(group):
                trace = os.path.join(self.folder, f"{group}.trace")
                done = subprocess.run(["strace", "-f", "-qq", "-e", "trace=execve", "-o", trace,
                                       *as_ordinary_user(["sh", self.script, group])],
                                      stdin=subprocess.DEVNULL)
                self.assertEqual(done.returncode, 0)
                with open(trace) as f:
                    started = {os.path.basename(p) for p in re.findall(r'execve\("([^"]+)"', f.read())}
                self.assertEqual(started & PACKAGE_TOOLS, set())

    def run_with_tools(self, group, *tools, listing=False, as_user=as_ordinary_user):
        """The script for the group (with `list` where `listing`), on a
        PATH on which only its own tools and these are found: its output
        and status."""
        folder = os.path.join(self.folder, "tools")
        os.mkdir(folder)
        for tool in [*ITS_OWN_TOOLS, *tools]:
            os.symlink(shutil.which(tool), os.path.join(folder, tool))
        command = ["/usr/bin/env", f"PATH={folder}", "/bin/sh", self.script, group,
                   *(["list"] if listing else [])]
        return subprocess.run(as_user(command), stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def run_without_the_build_tools(self, *more_tools):
        """The script for the build, on a PATH on which the build's
        compilers and cmake are not found: its output and status."""
        return self.run_with_tools("build", *more_tools)

    def test_prints_the_apt_get_line_where_some_are_missing(self):
        done = self.run_without_the_build_tools("apt-get", "apt-cache")
        lines = [line.split() for line in done.stderr.splitlines()
                 if line.split()[:2] == ["apt-get", "install"]]
        self.assertEqual(len(lines), 1, done.stderr)
        self.assertLessEqual(BUILD_PACKAGES, set(lines[0][2:]))
        self.assertEqual((done.stdout, done.returncode), ("", 1))

    def test_names_what_is_missing_where_there_is_no_apt_get(self):
        done = self.run_without_the_build_tools()
        named = [line.split(":", 1)[1].split() for line in done.stderr.splitlines()
                 if line.startswith("Missing here:")]
        self.assertEqual(len(named), 1, done.stderr)
        self.assertEqual(set(named[0]), BUILD_TOOLS)
        self.assertNotIn("apt-get install", done.stderr)
        self.assertEqual((done.stdout, done.returncode), ("", 1))

    def test_a_list_changes_nothing_even_as_root(self):
        # As the user who runs the suite, root in CI: apt-get is there, but
        # only the line is printed, and apt is not asked to update.
        done = self.run_with_tools("build", "apt-get", "apt-cache", listing=True,
                                   as_user=lambda command: command)
        lines = [line.split() for line in done.stderr.splitlines()
                 if line.split()[:2] == ["apt-get", "install"]]
        self.assertEqual(len(lines), 1, done.stderr)
        self.assertNotIn("Installing", done.stderr)
        self.assertEqual((done.stdout, done.returncode), ("", 1))

    def test_the_tests_go_on_without_what_is_missing_where_there_is_no_apt_get(self):
        # With the build's tools and no other: the suites that need the rest
        # are left out, and `make test` runs those that need no more.
        done = self.run_with_tools("test", *BUILD_TOOLS)
        named = [line.split(":", 1)[1].split() for line in done.stderr.splitlines()
                 if line.startswith("Missing here:")]
        self.assertEqual(len(named), 1, done.stderr)
        self.assertIn("strace", named[0])
        self.assertIn("left out", done.stderr)
        self.assertEqual((done.stdout, done.returncode), ("", 0))

    def test_the_tests_stop_where_the_build_cannot_be_made_and_there_is_no_apt_get(self):
        done = self.run_with_tools("test", "cmake")
        self.assertIn("install them with its own package tools", done.stderr)
        self.assertEqual((done.stdout, done.returncode), ("", 1))


if __name__ == "__main__":
    unittest.main()
