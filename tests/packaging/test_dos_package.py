"""`make dos-package`: QUELTCFG.ZIP in the layout FreeDOS's package tools
install, in a build of its own, and its sources rebuilding the program; the
note for DOS users that it carries; where the packer finds the version; and
its own reading of .gitignore."""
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
from tests.packaging.package_zip import (SOURCE, TEXT_WIDTH, assert_cr_lf_text,
                                         assert_manual_page_text, make_package)
from tests.packaging.test_manual import SECTIONS, plain, render, section

BUILT_COM = os.environ.get("QUELTCFG_COM", "")
LAYOUT = {
    "APPINFO/QUELTCFG.LSM",
    "BIN/QUELTCFG.COM",
    "DOC/QUELTCFG/README.TXT",
    "DOC/QUELTCFG/LICENSE.TXT",
    "DOC/QUELTCFG/QUELTCFG.TXT",
    "SOURCE/QUELTCFG/SOURCES.ZIP",
}
# No Primary-site: the project has no site of its own.
LSM_FIELDS = ["Title", "Version", "Entered-date", "Description", "Summary", "Keywords", "Author",
              "Maintained-by", "Platforms", "Copying-policy"]
LSM_WIDTH = 80
# The text files and the file of the tree each one is.
NOTE = "platform/dos/README.TXT"
TEXTS = {"DOC/QUELTCFG/README.TXT": NOTE, "DOC/QUELTCFG/LICENSE.TXT": "LICENSE"}
EIGHT_THREE = r"[A-Z0-9_]{1,8}(\.[A-Z0-9_]{1,3})?$"
# The note's paragraphs that the manual page's DOS section holds word for
# word, by their first words.
SAID_IN_THE_MANUAL = ["Ctrl-Break ends a run", "A disk error", "QUELTCFG runs on every PC",
                      "On DOS 1"]


class DosPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        build, cls.files = make_package(cls, "dos-package", "QUELTCFG.ZIP")
        cls.scratch = os.path.dirname(build)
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
                assert_cr_lf_text(self, self.files[name])

    def test_documents_are_the_trees_own(self):
        # In the code page a DOS console shows, which has no sign for some.
        for name, original in TEXTS.items():
            with self.subTest(name), open(os.path.join(SOURCE, original), encoding="utf-8") as f:
                self.assertEqual(self.files[name].replace(b"\r\n", b"\n"),
                                 f.read().encode("cp437", errors="replace"))

    def test_manual_page_is_plain_text_that_fits_the_screen(self):
        # The page that the README points to, with its DOS section.
        assert_manual_page_text(self, self.files["DOC/QUELTCFG/QUELTCFG.TXT"], "QUELTCFG.COM")

    def test_manual_page_names_every_file_the_package_installs(self):
        files = section("FILES")
        for name in LAYOUT:
            with self.subTest(name):
                self.assertIn(os.path.basename(name), files)

    def test_lsm_has_its_fields_in_order_within_80_columns(self):
        lines = self.files["APPINFO/QUELTCFG.LSM"].decode("ascii").split("\r\n")
        self.assertEqual((lines[0], lines[-2:]), ("Begin3", ["End", ""]))
        self.assertEqual([line for line in lines if len(line) > LSM_WIDTH], [])
        # A long value goes on in lines indented as far as the first.
        fields = []
        for line in lines[1:-2]:
            if line.startswith(" "):
                self.assertEqual(len(line) - len(line.lstrip()), len(fields[-1][2]), line)
                fields[-1][1] += " " + line.strip()
            else:
                head, key, value = re.match(r"(([\w-]+):\s+)(\S.*)$", line).groups()
                fields.append([key, value, head])
        self.assertEqual([key for key, _, _ in fields], LSM_FIELDS)
        values = {key: value for key, value, _ in fields}
        self.assertEqual(values["Title"], "QUELTCFG")
        self.assertEqual(values["Version"], BANNER.split()[1])
        self.assertRegex(values["Entered-date"], r"^\d{4}-\d{2}-\d{2}$")
        self.assertRegex(values["Platforms"], r"^DOS 2\.0 or later\b.*\b8086 or 8088 and any later")
        self.assertIn("QUELT.INI", values["Summary"])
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


def paragraphs(text):
    """A text's paragraphs, each with its words one blank apart."""
    return [" ".join(p.split()) for p in re.split(r"\n\s*\n", text) if p.strip()]


def manual_section_on_one_line(heading):
    """A section of the manual page set so wide that no line breaks, its
    words one blank apart: a word with a hyphen stays whole."""
    lines = re.sub(r".\x08", "", render(width=2000).stdout).splitlines()
    start = lines.index(heading) + 1
    end = next((i for i in range(start, len(lines)) if lines[i] in SECTIONS), len(lines))
    return plain("\n".join(lines[start:end]))


class DosNote(unittest.TestCase):
    """platform/dos/README.TXT, the note for DOS users, as the tree holds
    it: the zip and the Debian package carry it as it stands."""

    @classmethod
    def setUpClass(cls):
        with open(os.path.join(SOURCE, NOTE), "rb") as f:
            cls.raw = f.read()
        cls.text = cls.raw.decode("ascii").replace("\r\n", "\n")

    def test_is_dos_text_within_78_columns(self):
        assert_cr_lf_text(self, self.raw)
        self.assertNotIn(b"\t", self.raw)
        self.assertEqual([line for line in self.text.split("\n") if len(line) > TEXT_WIDTH], [])

    def test_says_what_the_manual_page_says_in_the_same_words(self):
        dos = manual_section_on_one_line("DOS")
        for opening in SAID_IN_THE_MANUAL:
            with self.subTest(opening):
                found = [p for p in paragraphs(self.text) if p.startswith(opening)]
                self.assertEqual(len(found), 1, found)
                self.assertIn(found[0], dos)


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
