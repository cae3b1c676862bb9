"""The tree's #include lines: no two files include each other's header;
none of the platform folders (platform/posix, platform/dos,
platform/windows) includes a file of another; and the shared code
(dialogue/, settings/, platform/pc/) includes nothing of them, since it
builds for every platform."""
import os
import re
import unittest

SOURCE = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
SOURCE_ENDINGS = (".cpp", ".h", ".c", ".S", ".inc")
PLATFORM_FOLDERS = ("platform/posix", "platform/dos", "platform/windows")
SHARED_FOLDERS = ("dialogue", "settings", "platform/pc")
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^">]+)[">]', re.MULTILINE)


def source_files():
    """Every source file's path from the tree's root; build trees (a
    CMakeCache.txt in them) and hidden folders are not the tree's."""
    for top, folders, files in os.walk(SOURCE):
        folders[:] = sorted(f for f in folders if not f.startswith(".")
                            and not os.path.exists(os.path.join(top, f, "CMakeCache.txt")))
        for name in sorted(files):
            if name.endswith(SOURCE_ENDINGS):
                yield os.path.relpath(os.path.join(top, name), SOURCE).replace(os.sep, "/")


def included_files(path):
    """The tree's files that `path` includes, from the tree's root: as the
    compiler finds them, beside the file or from the root. System headers,
    and files the build makes, are in neither."""
    with open(os.path.join(SOURCE, path), errors="replace") as f:
        names = INCLUDE.findall(f.read())
    found = []
    for name in names:
        for candidate in (os.path.join(os.path.dirname(path), name), name):
            candidate = os.path.normpath(candidate).replace(os.sep, "/")
            if os.path.isfile(os.path.join(SOURCE, candidate)):
                found.append(candidate)
                break
    return found


def unit(path):
    """A header and the file that implements it are one unit: its path
    without the ending."""
    return os.path.splitext(path)[0]


def folder_of(path, folders):
    return next((f for f in folders if path.startswith(f + "/")), None)


class Includes(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.includes = {path: included_files(path) for path in source_files()}

    def test_reads_the_tree(self):
        # The walk finds the tree's own files, and the includes between them.
        self.assertIn("platform/platform.h", self.includes)
        self.assertIn("platform/platform.h", self.includes["dialogue/main.c"])

    def test_no_two_files_include_each_other(self):
        uses = {}
        for path, included in self.includes.items():
            uses.setdefault(unit(path), set()).update(unit(i) for i in included)
        circles = sorted((a, b) for a, used in uses.items() for b in used
                         if a < b and a in uses.get(b, ()))
        self.assertEqual(circles, [], "each includes the other's header")

    def test_no_platform_folder_includes_another(self):
        crossings = [(path, i) for path, included in self.includes.items()
                     for i in included
                     if folder_of(path, PLATFORM_FOLDERS) is not None
                     and folder_of(i, PLATFORM_FOLDERS) not in (None, folder_of(path, PLATFORM_FOLDERS))]
        self.assertEqual(crossings, [])

    def test_shared_code_includes_no_platform_folder(self):
        crossings = [(path, i) for path, included in self.includes.items()
                     if folder_of(path, SHARED_FOLDERS) is not None
                     for i in included if folder_of(i, PLATFORM_FOLDERS) is not None]
        self.assertEqual(crossings, [])


if __name__ == "__main__":
    unittest.main()
