"""QUELTCFG.COM depends on its sources alone: two builds, each from its own
copy of the sources in a folder of its own, give the same image byte for
byte, so no path, date or build id of a build gets into it."""
import filecmp
import os
import shutil
import subprocess
import tempfile
import unittest

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
# What a build leaves in the source tree, and the history.
NOT_SOURCES = shutil.ignore_patterns(".git", "build", "build-*")
CMAKE = os.environ.get("CMAKE", "cmake")
CXX = os.environ.get("CXX_COMPILER", "c++")


def build_com(folder):
    source = os.path.join(folder, "src")
    build = os.path.join(folder, "out")
    shutil.copytree(SOURCE, source, ignore=NOT_SOURCES, symlinks=True)
    for command in ([CMAKE, "-S", source, "-B", build, "-DBUILD_TESTING=OFF",
                     f"-DCMAKE_CXX_COMPILER={CXX}"],
                    [CMAKE, "--build", build, "--target", "queltcfg_com"]):
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
    return os.path.join(build, "QUELTCFG.COM")


class Reproducible(unittest.TestCase):
    def test_two_builds_in_different_folders_give_the_same_image(self):
        with tempfile.TemporaryDirectory(prefix="one-") as a, \
                tempfile.TemporaryDirectory(prefix="a-longer-folder-name-") as b:
            first, second = build_com(a), build_com(b)
            self.assertTrue(filecmp.cmp(first, second, shallow=False))


if __name__ == "__main__":
    unittest.main()
