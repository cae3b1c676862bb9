"""The build on a system that is not Debian, in a root of its own: this
machine's /usr with apt-get, python3 and bash taken out of it (an overlay
whose changes stay in memory), so that cmake, the compilers and make are
there, as on a system whose own packages bring them, and nothing that only
Debian or the tests need. There the README's commands for other systems
build the programs, say once that the tests are left out, and install them;
`make run` and `make install` go on without apt-get."""
import os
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


def readme_commands():
    """The commands of the README's section for other systems: the lines of
    its indented blocks."""
    with open(os.path.join(SOURCE, "README.md")) as f:
        readme = f.read()
    section = readme.split(README_SECTION + "\n", 1)[1].split("\n## ", 1)[0]
    return [line.strip() for line in section.splitlines() if line.startswith("    ")]


class WithoutDebiansTools(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if os.getuid() != 0:
            raise unittest.SkipTest("a root of its own needs root")
        namespace = private_mount_namespace()
        cls.scratch = tempfile.mkdtemp(prefix="queltcfg-other-system-")
        cls.addClassCleanup(shutil.rmtree, cls.scratch, True)
        cls.tree = os.path.join(cls.scratch, "tree")
        copy_tree(cls.tree)
        folders = [os.path.join(cls.scratch, name) for name in ("root", "changes")]
        for folder in folders:
            os.mkdir(folder)
        environment = {"TAKEN_OUT": " ".join(TAKEN_OUT), "TREE": TREE,
                       "README_COMMANDS": "\n".join(readme_commands())}
        script = "".join(f"{name}={shlex.quote(value)}\n" for name, value in environment.items())
        cls.done = subprocess.run(
            [*namespace, "--fork", "sh", "-c", MAKE_ROOT, "sh", *folders, cls.tree,
             "sh", "-c", script + IN_THE_ROOT],
            env=dict(os.environ, **environment),
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
            text=True, timeout=600)

    def log(self, name):
        with open(os.path.join(self.tree, "logs", name), encoding="utf-8",
                  errors="replace") as f:
            return f.read()

    def record(self, folder):
        with open(os.path.join(self.tree, folder, "QUELT.INI"), "rb") as f:
            return f.read()

    def test_every_step_passes(self):
        self.assertEqual(self.done.returncode, 0, self.done.stdout[-3000:])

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


if __name__ == "__main__":
    unittest.main()
