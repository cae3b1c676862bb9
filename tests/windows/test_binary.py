"""queltcfg.exe as a file: built again in a folder of its own, at another
time, it is the build's file byte for byte; its header, its manifest and
its version resource name the oldest Windows it runs on, the rights it asks
for and the banner's version."""
import os
import re
import shutil
import struct
import subprocess
import tempfile
import unittest

from tests.expected import BANNER
from tests.windows.wine import BUILD, PROGRAM

SOURCE = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
WINDOWS_LISTS = os.path.join(SOURCE, "platform", "windows", "CMakeLists.txt")
# What the main build hands to the Windows build, read back from its cache.
HANDED_OVER = ("QUELT_SOURCE_DIR", "quelt_core_sources", "QUELT_BANNER", "QUELT_VERSION")


def windows_lists():
    with open(WINDOWS_LISTS) as f:
        return f.read()


def oldest_windows():
    """(major, minor) of the oldest Windows, as the build states it."""
    major, minor = re.search(r"^set\(oldest_windows (\d+)\.(\d+)\)", windows_lists(), re.M).groups()
    return int(major), int(minor)


def version_ids():
    """The manifest's id of each Windows version, by (major, minor)."""
    return {(int(major), int(minor)): guid for major, minor, guid in
            re.findall(r'"(\d+)\.(\d+) ([0-9a-f-]{36})"', windows_lists())}


def handed_over():
    with open(os.path.join(BUILD, "windows", "CMakeCache.txt")) as f:
        cache = f.read()
    return [f"-D{name}:{kind}={value}" for name, kind, value in
            re.findall(r"^(\w+):(\w+)=(.*)$", cache, re.M) if name in HANDED_OVER]


def resources(program):
    """The program's resources as windres writes them out, in rc form."""
    return subprocess.run(["x86_64-w64-mingw32-windres", "-i", program, "-O", "rc"],
                          check=True, stdout=subprocess.PIPE).stdout.decode("utf-8")


class Reproducible(unittest.TestCase):
    def test_a_build_elsewhere_and_later_is_the_same_file(self):
        scratch = tempfile.mkdtemp(prefix="queltcfg-windows-again-")
        self.addCleanup(shutil.rmtree, scratch, True)
        env = dict(os.environ)
        env.pop("SOURCE_DATE_EPOCH", None)
        build = os.path.join(scratch, "build")
        subprocess.run(["cmake", "-S", os.path.join(SOURCE, "platform", "windows"), "-B", build,
                        f"-DCMAKE_TOOLCHAIN_FILE={SOURCE}/cmake/mingw-w64-x86_64.cmake",
                        "-DCMAKE_BUILD_TYPE=Release", f"-DQUELT_PROGRAM_DIR={scratch}",
                        "-DQUELT_WINDOWS_TESTS=OFF", *handed_over()],
                       check=True, env=env, stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", build, "--target", "queltcfg", "-j2"],
                       check=True, env=env, stdout=subprocess.DEVNULL)
        with open(PROGRAM, "rb") as first, open(os.path.join(scratch, "queltcfg.exe"), "rb") as again:
            self.assertTrue(first.read() == again.read(), "the two builds differ")


class OldestWindows(unittest.TestCase):
    def test_the_header_names_it_for_the_system_and_the_subsystem(self):
        with open(PROGRAM, "rb") as f:
            exe = f.read()
        optional = struct.unpack_from("<I", exe, 0x3C)[0] + 24
        os_version = struct.unpack_from("<HH", exe, optional + 40)
        subsystem_version = struct.unpack_from("<HH", exe, optional + 48)
        self.assertEqual((os_version, subsystem_version), (oldest_windows(),) * 2)

    def test_the_manifest_lists_it_and_each_later_version(self):
        ids = version_ids()
        self.assertIn(oldest_windows(), ids)
        listed = re.findall(r'supportedOS Id=""\{([0-9a-f-]+)\}""', resources(PROGRAM))
        self.assertEqual(listed, [ids[v] for v in sorted(ids) if v >= oldest_windows()])


class Resources(unittest.TestCase):
    def test_the_manifest_asks_for_the_starters_own_rights(self):
        self.assertRegex(resources(PROGRAM), r'requestedExecutionLevel level=""asInvoker""')

    def test_the_version_resource_tells_the_banner(self):
        values = dict(re.findall(r'VALUE "(\w+)", "([^"]*)"', resources(PROGRAM)))
        banner = BANNER.rstrip("\n")
        self.assertEqual(f'{values["ProductName"]} {values["ProductVersion"]} - '
                         f'{values["FileDescription"]}', banner)
        self.assertEqual(values["FileVersion"], values["ProductVersion"])
        version = [int(part) for part in values["FileVersion"].split(".")] + [0]
        self.assertRegex(resources(PROGRAM), r"FILEVERSION " + ", ".join(map(str, version)) + r"\b")


if __name__ == "__main__":
    unittest.main()
