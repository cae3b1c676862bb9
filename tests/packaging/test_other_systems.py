"""The build on a system that is not Debian, in a root of its own: this
machine's /usr with apt-get, python3 and bash taken out of it (an overlay
whose changes stay in memory), so that cmake, the compilers and make are
there, as on a system whose own packages bring them, and nothing that only
Debian or the tests need. There the README's commands for other systems
build the programs, say once that the tests are left out, and install them;
`make run` and `make install` go on without apt-get. And the tests in such
a root that has python3 but none of Debian's packaging tools: the look for
what they need goes on, the suites that need those tools are skipped, each
named with what it lacks, and a packager's plain `ctest` passes."""
import os
import re
import shlex
import shutil
import subprocess
import tempfile
import unittest

from tests.expected import HEAD, RUN, SAVED
from tests.packaging.as_a_user import SOURCE, copy_tree
from tests.packaging.test_install import is_stripped
from tests.posix.quelt import private_mount_namespace

# What the root lacks, by the names a shell would find; each pattern is
# taken out of /usr/bin and /usr/local/bin.
TAKEN_OUT = ["apt*", "python3*", "bash"]
# What the root with python3 lacks: apt and Debian's packaging tools.
DEBIAN_TOOLS = ["apt*", "dpkg*", "dh", "dh_*", "lintian", "autopkgtest"]
# The suites that need those tools, and some that need none of them.
NEED_DEBIAN_TOOLS = {"debian_package", "debian_autopkgtest", "release", "deps"}
NEED_NONE = {"piped", "source_tree"}
# Where the copy of the tree is, inside the root.
TREE = "/src"
# The README's section for other systems, whose commands are run as it
# gives them.
README_SECTION = "## On other systems"
TESTS_LEFT_OUT = "The tests are left out"

# Makes the root in a mount namespace of its own, which ends with the run:
# $1 the root, $2 a folder for the overlay's changes, $3 the copy of the
# tree; then runs the rest of the arguments in it. /bin, /lib and the rest
# are links into /usr, as on Debian 12 and on each system that merged them.
MAKE_ROOT = r"""
set -eu
root=$1 changes=$2 tree=$3
shift 3
mount -t tmpfs queltcfg-root "$root"
mount -t tmpfs queltcfg-changes "$changes"
mkdir "$changes/upper" "$changes/work"
mkdir "$root/usr" "$root/etc" "$root/dev" "$root/proc" "$root/tmp" "$root$TREE"
chmod 1777 "$root/tmp"
mount -t overlay queltcfg-usr -o "lowerdir=/usr,upperdir=$changes/upper,workdir=$changes/work" \
      "$root/usr"
for name in bin lib lib64 sbin; do
  if [ -L "/$name" ]; then ln -s "usr/$name" "$root/$name"; fi
done
mount --bind -o ro /etc "$root/etc"
mount --rbind /dev "$root/dev"
mount -t proc proc "$root/proc"
mount --bind "$tree" "$root$TREE"
for pattern in $TAKEN_OUT; do
  rm -f "$root"/usr/bin/$pattern "$root"/usr/local/bin/$pattern
done
exec chroot "$root" /usr/bin/env -i PATH=/usr/local/bin:/usr/bin HOME=/tmp \
     CMAKE_BUILD_PARALLEL_LEVEL=4 "$@"
"""

# In the root, from the copy of the tree: each step's output in a log of
# its own, in logs/ of the tree.
IN_THE_ROOT = r"""
set -eu
cd "$TREE"
mkdir logs
for taken_out in apt-get python3 bash; do
  if command -v "$taken_out"; then echo "$taken_out is in the root" >&2; exit 1; fi
done
step=0
while read -r command; do
  step=$((step + 1))
  $command >"logs/readme-$step" 2>&1 </dev/null
done <<EOF
$README_COMMANDS
EOF
mkdir installed-run
(cd installed-run && printf Y | queltcfg >../logs/installed-run)
printf Y | make run >logs/make-run 2>&1
make install DESTDIR="$TREE/staged" PREFIX=/usr >logs/make-install 2>&1
"""

# In the root with python3, from the copy of the tree: the look for what
# the tests need, the build's configuration, the programs the suites run,
# and ctest on the suites of both kinds, each step's output in logs/.
TESTS_IN_THE_ROOT = r"""
set -eu
cd "$TREE"
mkdir logs
for taken_out in apt-get dpkg lintian; do
  if command -v "$taken_out"; then echo "$taken_out is in the root" >&2; exit 1; fi
done
sh scripts/install-test-deps test >logs/deps 2>&1 </dev/null
cmake -S . -B build >logs/configure 2>&1 </dev/null
cmake --build build --target queltcfg >logs/build 2>&1 </dev/null
cd build && ctest --output-on-failure -R "^($SUITES)\$" >../logs/ctest 2>&1 </dev/null
"""


def in_a_root(test_class, taken_out, script, environment):
    """Runs `script` in a root of its own without what `taken_out` names,
    with a copy of the tree at TREE and the variables of `environment` set;
    the test class's `tree` is the copy, and `done` the run."""
    if os.getuid() != 0:
        raise unittest.SkipTest("a root of its own needs root")
    namespace = private_mount_namespace()
    test_class.scratch = tempfile.mkdtemp(prefix="queltcfg-other-system-")
    test_class.addClassCleanup(shutil.rmtree, test_class.scratch, True)
    test_class.tree = os.path.join(test_class.scratch, "tree")
    copy_tree(test_class.tree)
    folders = [os.path.join(test_class.scratch, name) for name in ("root", "changes")]
    for folder in folders:
        os.mkdir(folder)
    environment = dict(environment, TAKEN_OUT=" ".join(taken_out), TREE=TREE)
    assignments = "".join(f"{name}={shlex.quote(value)}\n" for name, value in environment.items())
    test_class.done = subprocess.run(
        [*namespace, "--fork", "sh", "-c", MAKE_ROOT, "sh", *folders, test_class.tree,
         "sh", "-c", assignments + script],
        env=dict(os.environ, **environment),
        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
        text=True, timeout=600)


class InARoot:
    """What the tests of a root share: each step's log, and the whole run."""

    def log(self, name):
        with open(os.path.join(self.tree, "logs", name), encoding="utf-8",
                  errors="replace") as f:
            return f.read()

    def test_every_step_passes(self):
        self.assertEqual(self.done.returncode, 0, self.done.stdout[-3000:])


def readme_commands():
    """The commands of the README's section for other systems: the lines of
    its indented blocks."""
    with open(os.path.join(SOURCE, "README.md")) as f:
        readme = f.read()
    section = readme.split(README_SECTION + "\n", 1)[1].split("\n## ", 1)[0]
    return [line.strip() for line in section.splitlines() if line.startswith("    ")]


class WithoutDebiansTools(InARoot, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        in_a_root(cls, TAKEN_OUT, IN_THE_ROOT, {"README_COMMANDS": "\n".join(readme_commands())})

    def record(self, folder):
        with open(os.path.join(self.tree, folder, "QUELT.INI"), "rb") as f:
            return f.read()

    def test_readme_gives_the_three_cmake_commands(self):
        self.assertEqual([command.split()[:2] for command in readme_commands()],
                         [["cmake", "-S"], ["cmake", "--build"], ["cmake", "--install"]])

    def test_configure_says_once_that_the_tests_are_left_out(self):
        self.assertEqual(self.log("readme-1").count(TESTS_LEFT_OUT), 1, self.log("readme-1"))

    def test_installed_program_and_make_run_store_the_record(self):
        run = RUN["default"]
        self.assertEqual(self.log("installed-run"), HEAD + SAVED)
        self.assertEqual(self.record("installed-run"), run.record)
        self.assertTrue(self.log("make-run").endswith(HEAD + SAVED), self.log("make-run"))
        self.assertEqual(self.record("."), run.record)

    def test_make_install_stages_the_stripped_programs(self):
        for program in ("usr/bin/queltcfg", "usr/libexec/queltcfg/queltcfg-sound"):
            with self.subTest(program):
                self.assertTrue(is_stripped(os.path.join(self.tree, "staged", program)))

    def test_make_run_shows_the_builds_progress_and_no_folders_of_make(self):
        self.assertIn("Built target queltcfg", self.log("make-run"))
        self.assertNotIn("Entering directory", self.log("make-run"))


class WithPythonAndNoDebianTools(InARoot, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        in_a_root(cls, DEBIAN_TOOLS, TESTS_IN_THE_ROOT,
                  {"SUITES": "|".join(sorted(NEED_DEBIAN_TOOLS | NEED_NONE))})

    def test_the_look_for_what_the_tests_need_names_it_and_goes_on(self):
        self.assertIn("Missing here:", self.log("deps"))
        self.assertIn("dpkg-buildpackage", self.log("deps"))

    def test_configure_names_each_suite_left_out_with_what_it_lacks(self):
        left_out = dict(re.findall(r"The suite (\S+) is left out: (.+) is missing\.",
                                   self.log("configure")))
        self.assertLessEqual(NEED_DEBIAN_TOOLS, set(left_out), self.log("configure"))
        self.assertFalse(NEED_NONE & set(left_out))
        self.assertIn("dpkg-buildpackage", left_out["debian_package"])
        self.assertIn("apt-get", left_out["deps"])

    def test_ctest_skips_those_and_runs_the_rest(self):
        ctest = self.log("ctest")
        for suite in NEED_DEBIAN_TOOLS:
            self.assertRegex(ctest, rf"{suite} \.+\s*\*+Skipped")
        for suite in NEED_NONE:
            self.assertRegex(ctest, rf"{suite} \.+\s*Passed")
        self.assertIn("100% tests passed", ctest)


if __name__ == "__main__":
    unittest.main()
