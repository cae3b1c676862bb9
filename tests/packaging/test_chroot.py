"""The suites that make mount namespaces, run in a chroot whose / is not a
mount point, as sbuild, pbuilder and schroot make one: a plain folder with
this machine's /usr, /etc and /dev bound in, /proc, and the tree and the
build at their own places. There each test that makes a namespace passes
where its namespace keeps to itself, and is otherwise skipped with the
reason, "/ is not a mount point". The chroot is made in a mount namespace
of this test's own, so that nothing of it, or of the suites run in it,
reaches the host's mounts."""
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from tests.posix.quelt import private_mount_namespace

SOURCE = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
BUILD = os.path.abspath(os.environ.get("QUELTCFG_BUILD", os.path.join(SOURCE, "build")))
NOT_A_MOUNT_POINT = "/ is not a mount point"
# The tests that make mount namespaces, by module and name: the build in a
# root of its own, and the runs without /proc, of the store and the player.
SUITES = {
    "tests.packaging.test_other_systems": [],
    "tests.posix.test_store_faults": ["test_what_the_user_set_survives_the_store"],
    "tests.posix.test_sound": ["test_the_player_is_found_without_proc",
                               "test_the_player_is_not_looked_for_by_the_name_called_by"],
}
# What the suites are told of the build (tests/posix/CMakeLists.txt), handed
# on into the chroot.
HANDED_ON = ("QUELTCFG", "QUELTCFG_SOUND", "QUELTCFG_SOUND_WITHOUT_ALSA",
             "QUELTCFG_STAND_IN_SPEAKER", "ALSA_CONFIG_PATH")

# $1 the chroot, a plain folder; then the folders bound in at their own
# places, and after "--" the command run in the chroot. /bin, /lib and the
# rest are links into /usr, as on Debian 12 and on each system that merged
# them.
MAKE_CHROOT = r"""
set -eu
root=$1
shift
mkdir "$root/usr" "$root/etc" "$root/dev" "$root/proc" "$root/tmp"
chmod 1777 "$root/tmp"
for name in bin lib lib64 sbin; do
  if [ -L "/$name" ]; then ln -s "usr/$name" "$root/$name"; fi
done
mount --bind -o ro /usr "$root/usr"
mount --bind -o ro /etc "$root/etc"
mount --rbind /dev "$root/dev"
mount -t proc proc "$root/proc"
while [ "$1" != -- ]; do
  mkdir -p "$root$1"
  mount --bind "$1" "$root$1"
  shift
done
shift
exec chroot "$root" "$@"
"""


def skip_reasons(output):
    """The reasons of the tests, the cases of a test (subtests) and the
    classes that unittest -v reports skipped."""
    return re.findall(r" \.\.\. skipped '(.*)'$", output, re.M)


@unittest.skipUnless(os.geteuid() == 0, "only root may make a chroot")
class InAChrootOfAFolder(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        namespace = private_mount_namespace()
        cls.scratch = tempfile.mkdtemp(prefix="queltcfg-chroot-")
        cls.addClassCleanup(shutil.rmtree, cls.scratch, True)
        root = os.path.join(cls.scratch, "root")
        os.mkdir(root)
        os.chmod(root, 0o755)
        folders = sorted({SOURCE, BUILD})
        environment = [f"{name}={os.environ[name]}" for name in HANDED_ON if name in os.environ]
        cls.done = {}
        for module, names in SUITES.items():
            selected = [argument for name in names for argument in ("-k", name)]
            command = ["/usr/bin/env", "-i", "PATH=/usr/local/bin:/usr/bin:/usr/sbin",
                       "HOME=/tmp", *environment, "sh", "-c", f'cd "$0" && exec "$@"', SOURCE,
                       "/usr/bin/python3", "-m", "unittest", "-v", *selected, module]
            cls.done[module] = subprocess.run(
                [*namespace, "sh", "-c", MAKE_CHROOT, "sh", root, *folders, "--", *command],
                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                text=True, timeout=900)
            # Each suite in a chroot of its own: the last one's mounts ended
            # with its namespace, and its folders are left.
            shutil.rmtree(root)
            os.mkdir(root)
            os.chmod(root, 0o755)

    def test_each_suite_passes(self):
        for module, done in self.done.items():
            with self.subTest(module):
                self.assertEqual(done.returncode, 0, done.stdout[-3000:])
                self.assertRegex(done.stdout, r"\nOK( \(skipped=\d+\))?\n$")

    def test_the_build_in_a_root_of_its_own_is_skipped_for_the_root_that_is_no_mount_point(self):
        # Each of its roots.
        self.assertEqual(set(skip_reasons(self.done["tests.packaging.test_other_systems"].stdout)),
                         {f"no mount namespace of its own here: {NOT_A_MOUNT_POINT}"})

    def test_the_runs_without_proc_run_there(self):
        # Their namespace makes /proc alone private, which it can there.
        for module in ("tests.posix.test_store_faults", "tests.posix.test_sound"):
            with self.subTest(module):
                output = self.done[module].stdout
                for name in SUITES[module]:
                    self.assertRegex(output, rf"(?m)^{name} \(")
                self.assertEqual([reason for reason in skip_reasons(output)
                                  if "namespace" in reason], [])


if __name__ == "__main__":
    unittest.main()
