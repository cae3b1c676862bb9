"""The Debian package: built with dpkg-buildpackage from a copy of the tree,
clean for lintian, and, when the suite runs as root, installed on this
machine with dpkg, run from another folder, and removed again."""
import glob
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from scripts.dos_package import source_files
from tests.expected import BANNER, RUN
from tests.packaging.as_a_user import run_or_fail
from tests.system.quelt import Workdir
from tests.system.sound import SoundCard, as_nobody_if_root, split_sweeps

SOURCE = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))

BUILT_COM = os.environ.get("QUELTCFG_COM", "")
VERSION = BANNER.split()[1]
PACKAGE_FILES = {
    "usr/bin/queltcfg",
    "usr/libexec/queltcfg/queltcfg-sound",
    "usr/share/man/man1/queltcfg.1.gz",
    "usr/share/queltcfg/QUELTCFG.COM",
    "usr/share/doc/queltcfg/README.md.gz",
    "usr/share/doc/queltcfg/changelog.gz",
    "usr/share/doc/queltcfg/copyright",
}
# A machine set up to leave documentation out (as container images often
# are) would otherwise drop the manual page that the test looks for.
KEEP_DOCUMENTATION = ["--path-include=/usr/share/man/man1/queltcfg.1.gz",
                      "--path-include=/usr/share/doc/queltcfg/*"]
# Whole runs from the table every suite reads: the default, a custom one,
# and one with a wrong key, whose chirp the sound card player plays.
PIPED_RUNS = [RUN["default"], RUN["text"]]
CHIRPING_RUN = RUN["one_wrong_key"]

scratch = None
deb = None
changes = None


def setUpModule():
    global scratch, deb, changes
    scratch = tempfile.mkdtemp(prefix="queltcfg-deb-")
    tree = os.path.join(scratch, "queltcfg")
    for path in source_files(SOURCE):
        os.makedirs(os.path.join(tree, os.path.dirname(path)), exist_ok=True)
        shutil.copy2(os.path.join(SOURCE, path), os.path.join(tree, path))
    try:
        run_or_fail(["dpkg-buildpackage", "-us", "-uc", "-b"], cwd=tree)
    except AssertionError:
        shutil.rmtree(scratch, ignore_errors=True)
        raise
    deb, = glob.glob(os.path.join(scratch, f"queltcfg_{VERSION}_*.deb"))
    changes, = glob.glob(os.path.join(scratch, f"queltcfg_{VERSION}_*.changes"))


def tearDownModule():
    shutil.rmtree(scratch, ignore_errors=True)


def field(name):
    return subprocess.run(["dpkg-deb", "-f", deb, name], stdout=subprocess.PIPE, check=True,
                          text=True).stdout.strip()


def run_in_fresh_folder(test, program, keys, with_sound_card=False):
    """Runs `program` with `keys` piped in, from a folder of its own, as an
    ordinary user when the suite runs as root; returns (screen, record,
    the sound card it had, if any)."""
    wd = Workdir().__enter__()
    test.addCleanup(wd.__exit__, None, None, None)
    os.chmod(wd.path, 0o777)
    card = SoundCard(wd.path) if with_sound_card else None
    done = subprocess.run(as_nobody_if_root([program]), input=keys, stdout=subprocess.PIPE,
                          cwd=wd.path, env=card.environment() if card else None, timeout=30)
    test.assertEqual(done.returncode, 0)
    return done.stdout.decode("latin-1"), wd.read_ini(), card


class BuiltPackage(unittest.TestCase):
    def test_lintian_reports_no_error_and_no_warning(self):
        done = subprocess.run(["lintian", "--fail-on", "error,warning", changes],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        tags = [line for line in done.stdout.splitlines() if re.match(r"[EW]: ", line)]
        self.assertEqual((tags, done.returncode), ([], 0), done.stdout)

    def test_holds_each_file_in_its_place_and_nothing_else(self):
        listing = subprocess.run(["dpkg-deb", "--contents", deb], stdout=subprocess.PIPE,
                                 check=True, text=True).stdout
        files = {line.split()[-1][2:] for line in listing.splitlines() if line.startswith("-")}
        self.assertEqual(files, PACKAGE_FILES)

    def test_version_is_the_programs(self):
        self.assertEqual(field("Version"), VERSION)

    def test_depends_on_the_c_library_alone_and_recommends_libasound(self):
        depends = {re.match(r"[\w.+-]+", d.strip()).group(0) for d in field("Depends").split(",")}
        self.assertEqual(depends, {"libc6"})
        recommends = [alt.split()[0] for alt in re.split(r"[,|]", field("Recommends"))]
        self.assertIn("libasound2", recommends)

    def test_copyright_carries_the_licence_of_the_tree(self):
        with open(os.path.join(SOURCE, "LICENSE")) as f:
            licence = f.read().split("\n\n", 2)
        with open(os.path.join(SOURCE, "debian", "copyright")) as f:
            copyright = f.read()
        holder = re.search(r"^Copyright \(c\) (.+)$", licence[1], re.M).group(1)
        self.assertIn(f"\nCopyright: {holder}\n", copyright)
        text = re.search(r"^License: Expat\n((?: .*\n)+)\Z", copyright, re.M).group(1)
        words = lambda t: t.replace("\n .\n", "\n\n").split()
        self.assertEqual(licence[0], "MIT License")
        self.assertEqual(words(text), words(licence[2]))

    def test_unpacked_program_runs_and_dos_program_is_the_built_one(self):
        root = tempfile.mkdtemp(prefix="queltcfg-unpacked-")
        self.addCleanup(shutil.rmtree, root, True)
        subprocess.run(["dpkg-deb", "-x", deb, root], check=True)
        os.chmod(root, 0o755)
        run = PIPED_RUNS[0]
        program = os.path.join(root, "usr/bin/queltcfg")
        self.assertEqual(run_in_fresh_folder(self, program, run.keys)[:2],
                         (run.screen, run.record))
        with open(os.path.join(root, "usr/share/queltcfg/QUELTCFG.COM"), "rb") as packed, \
                open(BUILT_COM, "rb") as built:
            self.assertEqual(packed.read(), built.read())


class InstalledPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if os.getuid() != 0:
            raise unittest.SkipTest("installing the package needs root")
        status = subprocess.run(["dpkg-query", "-W", "-f", "${Status}", "queltcfg"],
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        if status.stdout.endswith(" installed"):
            raise unittest.SkipTest("a queltcfg package is installed here already; left alone")
        cls.addClassCleanup(subprocess.run, ["dpkg", "--purge", "queltcfg"],
                            stdout=subprocess.DEVNULL)
        subprocess.run(["dpkg", *KEEP_DOCUMENTATION, "-i", deb], stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, check=True)

    def test_runs_from_another_folder_with_piped_keys(self):
        for run in PIPED_RUNS:
            with self.subTest(run.name):
                self.assertEqual(run_in_fresh_folder(self, "/usr/bin/queltcfg", run.keys)[:2],
                                 (run.screen, run.record))

    def test_finds_its_player_in_libexec(self):
        self.assertFalse(os.path.exists("/usr/bin/queltcfg-sound"))
        run = CHIRPING_RUN
        screen, ini, card = run_in_fresh_folder(self, "/usr/bin/queltcfg", run.keys,
                                                with_sound_card=True)
        self.assertEqual((screen, ini), (run.screen, run.record))
        sweeps, rest = split_sweeps(card.samples())
        self.assertEqual((len(sweeps), len(rest)), (run.chirps, 0))

    def test_man_finds_the_manual_page(self):
        found = subprocess.run(["man", "-w", "queltcfg"], stdout=subprocess.PIPE, text=True)
        self.assertEqual(found.stdout.strip(), "/usr/share/man/man1/queltcfg.1.gz")


if __name__ == "__main__":
    unittest.main()
