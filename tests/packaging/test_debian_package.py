"""The Debian packages, queltcfg and queltcfg-dos: built with
dpkg-buildpackage from a copy of the tree, clean for lintian, and, when the
suite runs as root, installed on this machine with dpkg, run from another
folder, and removed again. The build runs the unit tests, and dh_strip
moves the programs' symbols into the debug package. queltcfg, which
depends on the architecture, builds where no compiler makes 16-bit code;
with nocheck and nostrip, it runs no test and keeps its symbols."""
import concurrent.futures
import glob
import gzip
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from scripts.dos_package import source_files, walked_files
from scripts.release import debian_packages
from tests.expected import BANNER, RUN
from tests.packaging.as_a_user import run_in_fresh_folder
from tests.packaging.test_install import is_stripped
from tests.packaging.test_manual import section
from tests.posix.sound import split_sweeps

SOURCE = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))

BUILT_COM = os.environ.get("QUELTCFG_COM", "")
VERSION = BANNER.split()[1]
HOST = subprocess.run(["dpkg", "--print-architecture"], stdout=subprocess.PIPE, check=True,
                      text=True).stdout.strip()
# Each package: its architecture and the files it holds.
PACKAGES = {
    "queltcfg": (HOST, {
        "usr/bin/queltcfg",
        "usr/libexec/queltcfg/queltcfg-sound",
        "usr/share/man/man1/queltcfg.1.gz",
        "usr/share/doc/queltcfg/README.gz",
        "usr/share/doc/queltcfg/changelog.gz",
        "usr/share/doc/queltcfg/changelog.Debian.gz",
        "usr/share/doc/queltcfg/copyright",
    }),
    "queltcfg-dos": ("all", {
        "usr/share/queltcfg/QUELTCFG.COM",
        "usr/share/doc/queltcfg-dos/README.TXT",
        "usr/share/doc/queltcfg-dos/changelog.gz",
        "usr/share/doc/queltcfg-dos/changelog.Debian.gz",
        "usr/share/doc/queltcfg-dos/copyright",
    }),
}
# Where the programs, the player and the DOS program are installed, each
# named in the manual page.
PROGRAM_PLACES = ("usr/bin/", "usr/libexec/", "usr/share/queltcfg/")
# A machine set up to leave documentation out (as container images often
# are) would otherwise drop the manual page that the test looks for.
KEEP_DOCUMENTATION = ["--path-include=/usr/share/man/man1/queltcfg.1.gz",
                      "--path-include=/usr/share/doc/queltcfg/*"]
# Whole runs from the table every suite reads: the default, a custom one,
# and one with a wrong key, whose chirp the sound card player plays.
PIPED_RUNS = [RUN["default"], RUN["text"]]
CHIRPING_RUN = RUN["one_wrong_key"]
# The build of queltcfg alone, as on a machine without QUELTCFG.COM's
# tools: the image is left out as there.
NO_DOS_COMPILER = {"QUELT_DOS_IMAGE": "OFF"}
NO_DOS_IMAGE_NOTE = "QUELTCFG.COM is not built"
# The unit suites that the package build runs, as ctest names them.
UNIT_SUITES = {"unit", "posix_unit"}
# The programs that dh_strip strips, in the package queltcfg.
PROGRAMS = ["usr/bin/queltcfg", "usr/libexec/queltcfg/queltcfg-sound"]

scratch = None
copied = None
full = None
arch_only = None
debs = {}


class Build:
    """dpkg-buildpackage in a copy of the tree, in a folder of its own, as
    the release builds its packages: what it printed, and what it made
    beside the tree."""

    def __init__(self, name, options, environment=None):
        self.folder = os.path.join(scratch, name)
        self.tree = os.path.join(self.folder, "queltcfg")
        try:
            self.output = debian_packages(SOURCE, self.folder, options, environment)
        except RuntimeError as failed:
            raise AssertionError(str(failed)) from None

    def made(self, package, architecture, kind="deb"):
        return os.path.join(self.folder, f"{package}_{VERSION}_{architecture}.{kind}")


def setUpModule():
    global scratch, copied, full, arch_only
    scratch = tempfile.mkdtemp(prefix="queltcfg-deb-")
    copied = source_files(SOURCE)
    try:
        with concurrent.futures.ThreadPoolExecutor() as pool:
            full, arch_only = pool.map(lambda build: Build(*build),
                                       [("full", ["-b"], {"DEB_BUILD_OPTIONS": ""}),
                                        ("arch", ["-B"], dict(NO_DOS_COMPILER,
                                                              DEB_BUILD_OPTIONS="nocheck nostrip"))])
    except AssertionError:
        shutil.rmtree(scratch, ignore_errors=True)
        raise
    for package, (architecture, _) in PACKAGES.items():
        debs[package] = full.made(package, architecture)


def tearDownModule():
    shutil.rmtree(scratch, ignore_errors=True)


def contents(deb):
    listing = subprocess.run(["dpkg-deb", "--contents", deb], stdout=subprocess.PIPE,
                             check=True, text=True).stdout
    return {line.split()[-1][2:] for line in listing.splitlines() if line.startswith("-")}


def field(package, name):
    return subprocess.run(["dpkg-deb", "-f", debs[package], name], stdout=subprocess.PIPE,
                          check=True, text=True).stdout.strip()


def unpacked(test, deb):
    """A folder that holds the package's files, removed after the test."""
    root = tempfile.mkdtemp(prefix="queltcfg-unpacked-")
    test.addCleanup(shutil.rmtree, root, True)
    subprocess.run(["dpkg-deb", "-x", deb, root], check=True)
    return root


def suites_passed(build):
    """The ctest suites that the build's output says passed."""
    return set(re.findall(r"Test +#\d+: (\S+) \.+ +Passed", build.output))


class BuiltPackages(unittest.TestCase):
    def test_lintian_reports_no_error_and_no_warning(self):
        done = subprocess.run(["lintian", "--fail-on", "error,warning",
                               full.made("queltcfg", HOST, "changes")],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        tags = [line for line in done.stdout.splitlines() if re.match(r"[EW]: ", line)]
        self.assertEqual((tags, done.returncode), ([], 0), done.stdout)

    def test_each_holds_its_files_in_their_places_and_nothing_else(self):
        for package, (architecture, files) in PACKAGES.items():
            with self.subTest(package):
                self.assertEqual(contents(debs[package]), files)
                self.assertEqual(field(package, "Architecture"), architecture)

    def test_version_is_the_programs(self):
        for package in PACKAGES:
            with self.subTest(package):
                self.assertEqual(field(package, "Version"), VERSION)

    def test_depends_on_the_c_library_alone_and_recommends_libasound(self):
        depends = {re.match(r"[\w.+-]+", d.strip()).group(0)
                   for d in field("queltcfg", "Depends").split(",")}
        self.assertEqual(depends, {"libc6"})
        recommends = [alt.split()[0] for alt in re.split(r"[,|]", field("queltcfg", "Recommends"))]
        self.assertIn("libasound2", recommends)
        self.assertEqual(field("queltcfg-dos", "Depends"), "")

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
        for deb in debs.values():
            subprocess.run(["dpkg-deb", "-x", deb, root], check=True)
        os.chmod(root, 0o755)
        run = PIPED_RUNS[0]
        program = os.path.join(root, "usr/bin/queltcfg")
        self.assertEqual(run_in_fresh_folder(self, program, run.keys)[:2],
                         (run.screen, run.record))
        with open(os.path.join(root, "usr/share/queltcfg/QUELTCFG.COM"), "rb") as packed, \
                open(BUILT_COM, "rb") as built:
            self.assertEqual(packed.read(), built.read())

    def test_dos_note_is_the_trees_as_it_stands(self):
        # DOS text, uncompressed, so that DOSBox shows it as it is.
        root = tempfile.mkdtemp(prefix="queltcfg-dos-unpacked-")
        self.addCleanup(shutil.rmtree, root, True)
        subprocess.run(["dpkg-deb", "-x", debs["queltcfg-dos"], root], check=True)
        with open(os.path.join(root, "usr/share/doc/queltcfg-dos/README.TXT"), "rb") as packed, \
                open(os.path.join(SOURCE, "platform", "dos", "README.TXT"), "rb") as note:
            self.assertEqual(packed.read(), note.read())

    def test_users_note_and_changes_are_the_trees(self):
        # The note for Linux users, not the developers' README; the changes
        # for users as the changelog, and the packaging's own beside them.
        changes = {"changelog.gz": "CHANGES", "changelog.Debian.gz": "debian/changelog"}
        texts = {"queltcfg": dict(changes, **{"README.gz": "platform/posix/README"}),
                 "queltcfg-dos": changes}
        for package, documents in texts.items():
            root = unpacked(self, debs[package])
            for name, original in documents.items():
                path = os.path.join(root, "usr/share/doc", package, name)
                with self.subTest(package=package, name=name), gzip.open(path) as packed, \
                        open(os.path.join(SOURCE, original), "rb") as tree:
                    self.assertEqual(packed.read(), tree.read())

    def test_manual_page_names_each_installed_program(self):
        files = section("FILES")
        for _, installed in PACKAGES.values():
            for path in installed:
                if path.startswith(PROGRAM_PLACES):
                    with self.subTest(path):
                        self.assertIn(f"/{path}", files)

    def test_build_runs_the_unit_suites(self):
        self.assertEqual(suites_passed(full), UNIT_SUITES, full.output[-3000:])

    def test_programs_are_stripped_and_their_symbols_in_the_debug_package(self):
        root = unpacked(self, debs["queltcfg"])
        debug = unpacked(self, full.made("queltcfg-dbgsym", HOST))
        for program in PROGRAMS:
            with self.subTest(program):
                self.assertTrue(is_stripped(os.path.join(root, program)))
        # One file of symbols for each program, by its build ID.
        symbols = glob.glob(os.path.join(debug, "usr/lib/debug/.build-id/*/*.debug"))
        self.assertEqual(len(symbols), len(PROGRAMS), symbols)

    def test_build_leaves_only_what_gitignore_covers(self):
        # The tree without its history, as the source zip unpacks: every
        # file the build left is one that the zip and git leave out.
        self.assertEqual(sorted(walked_files(full.tree)), copied)


class WithoutDosCompiler(unittest.TestCase):
    """queltcfg alone, built where no compiler makes 16-bit code, with
    nocheck and nostrip."""

    def test_configure_says_once_that_the_dos_program_is_not_built(self):
        self.assertEqual(arch_only.output.count(NO_DOS_IMAGE_NOTE), 1, arch_only.output[-3000:])

    def test_package_is_the_same_without_the_dos_one(self):
        self.assertEqual(contents(arch_only.made("queltcfg", HOST)), PACKAGES["queltcfg"][1])
        self.assertEqual(glob.glob(os.path.join(arch_only.folder, "queltcfg-dos_*")), [])

    def test_nocheck_runs_no_test(self):
        self.assertEqual(suites_passed(arch_only), set())

    def test_nostrip_keeps_the_symbols_and_makes_no_debug_package(self):
        root = unpacked(self, arch_only.made("queltcfg", HOST))
        for program in PROGRAMS:
            with self.subTest(program):
                self.assertFalse(is_stripped(os.path.join(root, program)))
        self.assertEqual(glob.glob(os.path.join(arch_only.folder, "queltcfg-dbgsym_*")), [])


def install_here(test_class):
    """For a class whose tests install the packages on this machine: they
    run as root alone, and never where a queltcfg package is installed
    already (the class is skipped); the packages are purged after them."""
    if os.getuid() != 0:
        raise unittest.SkipTest("installing the packages needs root")
    status = subprocess.run(["dpkg-query", "-W", "-f", "${Status}\n", *PACKAGES],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    if " installed" in status.stdout:
        raise unittest.SkipTest("a queltcfg package is installed here already; left alone")
    test_class.addClassCleanup(subprocess.run, ["dpkg", "--purge", *PACKAGES],
                               stdout=subprocess.DEVNULL)


class InstalledPackages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        install_here(cls)
        subprocess.run(["dpkg", *KEEP_DOCUMENTATION, "-i", *debs.values()],
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, check=True)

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

    def test_dos_program_is_in_its_place(self):
        with open("/usr/share/queltcfg/QUELTCFG.COM", "rb") as installed, \
                open(BUILT_COM, "rb") as built:
            self.assertEqual(installed.read(), built.read())


if __name__ == "__main__":
    unittest.main()
