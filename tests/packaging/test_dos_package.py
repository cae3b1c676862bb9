"""`make dos-package`: QUELTCFG.ZIP in the layout FreeDOS's package tools
install, in a build of its own, and its sources rebuilding the program;
where the packer finds the version; and its own reading of .gitignore."""
import io
import os
import re
import shutil
import subprocess
import tempfile
import unittest
import zipfile

from scripts.dos_package import ignored_patterns, is_ignored, version
from tests.expected import BANNER
from tests.packaging.as_a_user import run_or_fail
from tests.packaging.test_manual import section

SOURCE = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))

BUILT_COM = os.environ.get("QUELTCFG_COM", "")
LAYOUT = {
    "APPINFO/QUELTCFG.LSM",
    "BIN/QUELTCFG.COM",
    "DOC/QUELTCFG/README.TXT",
    "DOC/QUELTCFG/LICENSE.TXT",
    "DOC/QUELTCFG/QUELTCFG.TXT",
    "SOURCE/QUELTCFG/SOURCES.ZIP",
}
LSM_FIELDS = ["Title", "Version", "Entered-date", "Description", "Keywords", "Author",
              "Maintained-by", "Copying-policy"]
# The text files and the file of the tree each one is.
TEXTS = {"DOC/QUELTCFG/README.TXT": "README.md", "DOC/QUELTCFG/LICENSE.TXT": "LICENSE"}
EIGHT_THREE = r"[A-Z0-9_]{1,8}(\.[A-Z0-9_]{1,3})?$"


class DosPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="queltcfg-dos-package-")
        cls.addClassCleanup(shutil.rmtree, cls.scratch, True)
        build = os.path.join(cls.scratch, "build")
        run_or_fail(["make", "-C", SOURCE, "dos-package", f"BUILD={build}"])
        with zipfile.ZipFile(os.path.join(build, "QUELTCFG.ZIP")) as archive:
            cls.files = {name: archive.read(name) for name in archive.namelist()}
        with open(os.path.join(build, "QUELTCFG.COM"), "rb") as f:
            cls.com = f.read()

    def test_holds_the_layout_and_nothing_else(self):
        self.assertEqual(set(self.files), LAYOUT)

    def test_every_name_is_8_3_in_upper_case(self):
        for name in self.files:
            for part in name.split("/"):
                with self.subTest(name):
                    self.assertRegex(part, EIGHT_THREE)

    def test_text_files_have_dos_line_ends(self):
        for name in ["APPINFO/QUELTCFG.LSM", "DOC/QUELTCFG/QUELTCFG.TXT", *TEXTS]:
            with self.subTest(name):
                text = self.files[name]
                self.assertTrue(text.endswith(b"\r\n"))
                self.assertEqual(text.count(b"\n"), text.count(b"\r\n"))
                self.assertEqual(text.count(b"\r"), text.count(b"\r\n"))

    def test_documents_are_the_trees_own(self):
        # In the code page a DOS console shows, which has no sign for some.
        for name, original in TEXTS.items():
            with self.subTest(name), open(os.path.join(SOURCE, original), encoding="utf-8") as f:
                self.assertEqual(self.files[name].replace(b"\r\n", b"\n"),
                                 f.read().encode("cp437", errors="replace"))

    def test_manual_page_is_plain_text_that_fits_the_screen(self):
        # The page that the README points to, with its DOS section.
        page = self.files["DOC/QUELTCFG/QUELTCFG.TXT"].decode("ascii")
        self.assertIn("QUELTCFG.COM", page)
        self.assertNotIn("\b", page)
        self.assertLessEqual(max(len(line) for line in page.split("\r\n")), 78)

    def test_manual_page_names_every_file_the_package_installs(self):
        files = section("FILES")
        for name in LAYOUT:
            with self.subTest(name):
                self.assertIn(os.path.basename(name), files)

    def test_lsm_has_its_fields_in_order(self):
        lines = self.files["APPINFO/QUELTCFG.LSM"].decode("ascii").split("\r\n")
        self.assertEqual((lines[0], lines[-2:]), ("Begin3", ["End", ""]))
        fields = [re.match(r"([\w-]+):\s+(\S.*)$", line).groups() for line in lines[1:-2]]
        self.assertEqual([key for key, _ in fields], LSM_FIELDS)
        values = dict(fields)
        self.assertEqual(values["Title"], "QUELTCFG")
        self.assertEqual(values["Version"], BANNER.split()[1])
        self.assertRegex(values["Entered-date"], r"^\d{4}-\d{2}-\d{2}$")
        with open(os.path.join(SOURCE, "LICENSE")) as f:
            self.assertEqual(values["Copying-policy"] + " License", f.readline().strip())

    def test_program_is_the_built_one(self):
        self.assertEqual(self.files["BIN/QUELTCFG.COM"], self.com)
        with open(BUILT_COM, "rb") as f:
            self.assertEqual(self.com, f.read())

    def test_sources_are_the_tracked_files_as_they_stand(self):
        listing = subprocess.run(["git", "-C", SOURCE, "ls-files", "-z"], stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL)
        if listing.returncode != 0:
            self.skipTest("the tree is not a git work tree")
        tracked = {name.decode() for name in listing.stdout.split(b"\0") if name}
        with zipfile.ZipFile(io.BytesIO(self.files["SOURCE/QUELTCFG/SOURCES.ZIP"])) as archive:
            self.assertEqual(set(archive.namelist()),
                             {name for name in tracked if os.path.lexists(os.path.join(SOURCE, name))})
            for name in archive.namelist():
                with self.subTest(name), open(os.path.join(SOURCE, name), "rb") as f:
                    self.assertEqual(archive.read(name), f.read())

    def test_its_sources_rebuild_the_program(self):
        tree = os.path.join(self.scratch, "sources")
        with zipfile.ZipFile(io.BytesIO(self.files["SOURCE/QUELTCFG/SOURCES.ZIP"])) as archive:
            archive.extractall(tree)
        build = os.path.join(self.scratch, "rebuild")
        run_or_fail(["cmake", "-S", tree, "-B", build, "-DBUILD_TESTING=OFF"])
        run_or_fail(["cmake", "--build", build, "--target", "queltcfg_com"])
        with open(os.path.join(build, "QUELTCFG.COM"), "rb") as f:
            self.assertEqual(f.read(), self.files["BIN/QUELTCFG.COM"])


class Version(unittest.TestCase):
    def test_the_packer_takes_it_from_the_banner(self):
        self.assertEqual(version(SOURCE), BANNER.split()[1])

    def test_the_changelogs_newest_entry_is_the_banners_version(self):
        with open(os.path.join(SOURCE, "debian", "changelog"), encoding="utf-8") as f:
            newest = re.match(r"queltcfg \(([^)]+)\)", f.readline()).group(1)
        self.assertEqual(newest, version(SOURCE))


class GitignoreWithoutGit(unittest.TestCase):
    """The packer's own reading of .gitignore, for a tree without git."""

    # The patterns of the tree's .gitignore, and some of the same kinds.
    PATTERNS = ["a/*.o", "/top", "*.tmp", "doc/[ab]?.txt"]
    # Folders end in "/". None lies in a folder that a pattern names: the
    # walk never goes into one.
    PATHS = ["build/", "build", "a/build/", "build-bench/", "obj-x86/", "obj-x86", "QUELT.INI",
             "x/QUELT.INI", "tests/__pycache__/", "debian/queltcfg/", "debian/queltcfg-dos/",
             "a/debian/queltcfg/", "debian/queltcfg", "debian/files", "a/debian/files",
             "debian/x.substvars", "debian/a/x.substvars", "debian/x.debhelper.log",
             "a/b.o", "a/b/c.o", "b/a/c.o", "top", "a/top", "x.tmp", "a/b/x.tmp",
             "doc/ab.txt", "doc/cb.txt", "doc/a.txt", "a/doc/ab.txt"]

    def tree(self, patterns):
        folder = tempfile.mkdtemp(prefix="queltcfg-gitignore-")
        self.addCleanup(shutil.rmtree, folder, True)
        with open(os.path.join(folder, ".gitignore"), "w") as f:
            f.write("# Built\n\n" + "".join(p + "\n" for p in patterns))
        return folder

    def test_names_what_git_names(self):
        if shutil.which("git") is None:
            self.skipTest("no git here to compare with")
        tree = self.tree(ignored_patterns(SOURCE) + self.PATTERNS)
        subprocess.run(["git", "init", "-q", tree], check=True)
        patterns = ignored_patterns(tree)
        for path in self.PATHS:
            with self.subTest(path):
                by_git = subprocess.run(["git", "-C", tree, "check-ignore", "-q", "--no-index",
                                         path]).returncode == 0
                self.assertEqual(is_ignored(path.rstrip("/"), path.endswith("/"), patterns), by_git)

    def test_refuses_a_pattern_it_does_not_understand(self):
        for pattern in ["!build/keep", "**/build", "doc/**", "\\#name", "[^a]*", " build", "build "]:
            with self.subTest(pattern):
                with self.assertRaisesRegex(ValueError, "line 3"):
                    ignored_patterns(self.tree([pattern]))


if __name__ == "__main__":
    unittest.main()
