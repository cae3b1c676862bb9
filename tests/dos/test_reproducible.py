"""QUELTCFG.COM depends on its sources alone: two builds, each from its own
copy of the sources in a folder of its own, give the same image byte for
byte, so no path, date or build id of a build gets into it; and the i686
cross compiler, which makes it where the host's compiler cannot, gives the
same image as the host's."""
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
I686_CXX = os.environ.get("I686_CXX_COMPILER") or "i686-linux-gnu-g++"


def build_com(folder, dos_compiler=""):
    """The image built in `folder`; by the host's compiler unless another
    is named."""
    source = os.path.join(folder, "src")
    build = os.path.join(folder, "out")
    shutil.copytree(SOURCE, source, ignore=NOT_SOURCES, symlinks=True)
    for command in ([CMAKE, "-S", source, "-B", build, "-DBUILD_TESTING=OFF",
                     f"-DCMAKE_CXX_COMPILER={CXX}", f"-DQUELT_DOS_CXX={dos_compiler}"],
                    [CMAKE, "--build", build, "--target", "queltcfg_com"]):
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
    return os.path.join(build, "QUELTCFG.COM")


class Reproducible(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        folder = tempfile.TemporaryDirectory(prefix="one-")
        cls.addClassCleanup(folder.cleanup)
        cls.first = build_com(folder.name)

    def test_two_builds_in_different_folders_give_the_same_image(self):
        with tempfile.TemporaryDirectory(prefix="a-longer-folder-name-") as b:
            self.assertTrue(filecmp.cmp(self.first, build_com(b), shallow=False))

    def test_the_i686_cross_compiler_gives_the_same_image(self):
        with tempfile.TemporaryDirectory(prefix="i686-") as b:
            self.assertTrue(filecmp.cmp(self.first, build_com(b, I686_CXX), shallow=False))


if __name__ == "__main__":
    unittest.main()
