"""QUELTCFG.COM depends on its sources alone: two builds, each from its own
copy of the sources in a folder of its own, give the same image byte for
byte, so no path, date or build id of a build gets into it; the main
build's C and C++ compilers, which the image does not use (bcc, nasm and
ld86 make it), change nothing; and a build with a Debian package build's
flags in its environment, another build type and another C++ standard
gives it too. Its compile commands are there for the tools that read
them."""
import filecmp
import json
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
# Another C and C++ compiler for the main build than the suite's own.
OTHER_COMPILERS = ["-DCMAKE_C_COMPILER=clang", "-DCMAKE_CXX_COMPILER=clang++"]


# The flags debian/rules has dpkg-buildflags export, with all hardening:
# bcc takes none of gcc's -f and -W flags in CFLAGS, and nasm and ld86
# none of the others.
PACKAGE_FLAGS = {"DEB_BUILD_MAINT_OPTIONS": "hardening=+all"}
# What the image's build takes from none of the others.
OTHER_SETTINGS = ["-DCMAKE_BUILD_TYPE=Debug", "-DCMAKE_CXX_STANDARD=20", "-DCMAKE_C_STANDARD=11"]


def package_build_environment():
    """This environment with the flags exported as a package build
    exports them (eval "$(dpkg-buildflags --export=sh)"), and a build type
    of CMake's own."""
    exported = subprocess.run(
        ["sh", "-c", 'eval "$(dpkg-buildflags --export=sh)" && env -0'],
        env={**os.environ, **PACKAGE_FLAGS}, stdout=subprocess.PIPE, check=True).stdout
    environment = dict(entry.split("=", 1) for entry in exported.decode().split("\0") if entry)
    environment["CMAKE_BUILD_TYPE"] = "Debug"
    return environment


def build_com(folder, settings=(), environment=None):
    """The image built in `folder`, and its build's folder; the main build
    with the suite's C++ compiler, or as `settings` say."""
    source = os.path.join(folder, "src")
    build = os.path.join(folder, "out")
    shutil.copytree(SOURCE, source, ignore=NOT_SOURCES, symlinks=True)
    for command in ([CMAKE, "-S", source, "-B", build, "-DBUILD_TESTING=OFF",
                     f"-DCMAKE_CXX_COMPILER={CXX}", *settings],
                    [CMAKE, "--build", build, "--target", "queltcfg_com"]):
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL, env=environment)
    return os.path.join(build, "QUELTCFG.COM"), build


class Reproducible(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        folder = tempfile.TemporaryDirectory(prefix="one-")
        cls.addClassCleanup(folder.cleanup)
        cls.first, cls.first_build = build_com(folder.name)

    def test_two_builds_in_different_folders_give_the_same_image(self):
        with tempfile.TemporaryDirectory(prefix="a-longer-folder-name-") as b:
            self.assertTrue(filecmp.cmp(self.first, build_com(b)[0], shallow=False))

    def test_the_main_builds_compilers_change_nothing(self):
        with tempfile.TemporaryDirectory(prefix="clang-") as b:
            com, _ = build_com(b, settings=OTHER_COMPILERS)
            self.assertTrue(filecmp.cmp(self.first, com, shallow=False))

    def test_a_package_builds_flags_a_build_type_and_a_standard_change_nothing(self):
        environment = package_build_environment()
        self.assertIn("-fstack-protector", environment["CFLAGS"])
        with tempfile.TemporaryDirectory(prefix="package-") as b:
            com, _ = build_com(b, settings=OTHER_SETTINGS, environment=environment)
            self.assertTrue(filecmp.cmp(self.first, com, shallow=False))

    def test_its_compile_commands_hold_every_c_source_of_the_image(self):
        # bcc's, with its 8086 flag; CMake lists no assembly there.
        with open(os.path.join(self.first_build, "dos", "compile_commands.json")) as f:
            commands = json.load(f)
        compiled = {os.path.relpath(entry["file"], os.path.join(self.first_build, "..", "src"))
                    for entry in commands if "-0" in entry["command"].split()}
        shared = {os.path.join(folder, name) for folder in ("dialogue", "settings")
                  for name in os.listdir(os.path.join(SOURCE, folder)) if name.endswith(".c")}
        self.assertEqual(compiled, shared)


if __name__ == "__main__":
    unittest.main()
