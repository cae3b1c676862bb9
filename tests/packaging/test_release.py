"""`make release`, twice, each into a build of its own: the second later,
with another umask and time zone, and the two give the same files byte for
byte. Each Linux archive: one folder laid out as a prefix, modes, owner 0,
names in order, the release's date, and a gzip header with no name and no
time; SHA256SUMS and each file's own sum as the checks of GNU, busybox
and Perl take them; and what the archive's README says, held against the
archive's own files. And CHANGES, whose newest entry is the banner's
version."""
import gzip
import io
import os
import re
import shutil
import subprocess
import tarfile
import tempfile
import unittest

from scripts.package_zip import release
from scripts.release import DOCUMENTS, TARGETS
from tests.expected import BANNER, RUN
from tests.packaging.as_a_user import run_in_fresh_folder, run_or_fail
from tests.posix.sound import split_sweeps

SOURCE = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
VERSION = BANNER.split()[1]
HOST = subprocess.run(["dpkg", "--print-architecture"], stdout=subprocess.PIPE, check=True,
                      text=True).stdout.strip()
ARCHIVES = {target: f"queltcfg-{VERSION}-{target}-linux" for target in TARGETS}
# Every file of a release: the Linux archives, the two zips, the Debian
# packages (queltcfg's debug symbols in a package of their own) and the sums.
RELEASED = {name + ".tar.gz" for name in ARCHIVES.values()} | {
    f"queltcfg-{VERSION}-windows-x86_64.zip", "QUELTCFG.ZIP",
    f"queltcfg_{VERSION}_{HOST}.deb", f"queltcfg-dbgsym_{VERSION}_{HOST}.deb",
    f"queltcfg-dos_{VERSION}_all.deb"}
# Beside them, the checksum of each alone and of all together.
FILES = RELEASED | {name + ".sha256" for name in RELEASED} | {"SHA256SUMS"}
# The checks of a checksum file that a user may have: GNU's, busybox's and
# Perl's, each given as a README's `sha256sum -c` is replaced by it.
CHECKERS = {"GNU coreutils": "sha256sum -c", "busybox": "busybox sha256sum -c",
            "shasum": "shasum -a 256 -c"}
# Each archive's files under its folder; the programs alone may be run.
LAYOUT = {"bin/queltcfg", "libexec/queltcfg/queltcfg-sound", "share/man/man1/queltcfg.1",
          "share/doc/queltcfg/README", "share/doc/queltcfg/LICENSE",
          "share/doc/queltcfg/CHANGES"}
PROGRAMS = {"bin/queltcfg", "libexec/queltcfg/queltcfg-sound"}
TEXTS = dict(DOCUMENTS, **{"share/man/man1/queltcfg.1": "doc/queltcfg.1"})
# ELF's e_machine for each target.
MACHINES = {"x86_64": 62, "aarch64": 183}
# The second release: its umask takes every bit but the owner's, and its
# time zone is far from the first's.
SECOND = {"umask": "077", "TZ": "Pacific/Kiritimati"}
PLAYER = "libexec/queltcfg/queltcfg-sound"
CHIRPING_RUN = RUN["one_wrong_key"]
# The archive that runs on this machine.
HOST_TARGET = {"amd64": "x86_64", "arm64": "aarch64"}[HOST]
scratch = None
first = None
second = None


def make_release(name, umask="022", environment=None):
    build = os.path.join(scratch, name, "build")
    run_or_fail(["sh", "-c", f'umask {umask} && exec "$@"', "sh",
                 "make", "-C", SOURCE, "release", f"BUILD={build}"], environment=environment)
    return os.path.join(build, "release")


def make_both_releases():
    """The two releases, made by the first class that needs them; where
    they failed, each class that needs them fails."""
    global scratch, first, second
    if scratch is None:
        scratch = tempfile.mkdtemp(prefix="queltcfg-release-")
        os.chmod(scratch, 0o755)
        first = make_release("first")
        second = make_release("second-in-a-longer-folder", SECOND["umask"], {"TZ": SECOND["TZ"]})
    if second is None:
        raise AssertionError("make release failed: see the first class that needed it")


def tearDownModule():
    if scratch is not None:
        shutil.rmtree(scratch, ignore_errors=True)


class OfTheReleases(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        make_both_releases()


def read(folder, name):
    with open(os.path.join(folder, name), "rb") as f:
        return f.read()


def members(target):
    with tarfile.open(os.path.join(first, ARCHIVES[target] + ".tar.gz")) as archive:
        return [(entry, archive.extractfile(entry).read() if entry.isfile() else None)
                for entry in archive.getmembers()]


def archive_file(target, path):
    files = {entry.name: data for entry, data in members(target)}
    return files[f"{ARCHIVES[target]}/{path}"]


def readme(target):
    return archive_file(target, "share/doc/queltcfg/README").decode("utf-8")


def elf_report(option, data):
    """readelf's report on a program from an archive."""
    with tempfile.NamedTemporaryFile() as f:
        f.write(data)
        f.flush()
        return subprocess.run(["readelf", "--wide", option, f.name], stdout=subprocess.PIPE,
                              check=True, text=True).stdout


def version_tuple(text):
    return tuple(int(part) for part in text.split("."))


class Release(OfTheReleases):
    def test_holds_each_file_a_user_downloads_and_nothing_else(self):
        self.assertEqual(set(os.listdir(first)), FILES)

    def test_two_releases_are_the_same_bytes(self):
        self.assertEqual(sorted(os.listdir(second)), sorted(os.listdir(first)))
        for name in sorted(os.listdir(first)):
            with self.subTest(name):
                self.assertTrue(read(first, name) == read(second, name), name)

    def test_sha256sums_lists_the_released_files_and_each_has_its_own_line_beside_it(self):
        lines = read(first, "SHA256SUMS").decode("ascii").splitlines(keepends=True)
        self.assertEqual([line.rstrip("\n").split("  ", 1)[1] for line in lines],
                         sorted(RELEASED))
        for line in lines:
            name = line.rstrip("\n").split("  ", 1)[1]
            with self.subTest(name):
                self.assertEqual(read(first, name + ".sha256").decode("ascii"), line)
        done = subprocess.run(["sha256sum", "--check", "--strict", "SHA256SUMS"], cwd=first,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.assertEqual(done.returncode, 0, done.stdout)

    def test_the_readmes_checks_pass_beside_one_archive_alone_for_every_checker(self):
        # As a user who downloaded one archive and the sums, or the
        # archive's own sum, runs them.
        archive = ARCHIVES["x86_64"] + ".tar.gz"
        commands = re.findall(r"^  (.*sha256sum -c .+)$", readme("x86_64"), re.M)
        self.assertEqual(len(commands), 2, commands)
        for command, downloaded in zip(commands, ("SHA256SUMS", archive + ".sha256")):
            for checker, check in CHECKERS.items():
                with self.subTest(downloaded, checker=checker):
                    folder = tempfile.mkdtemp(prefix="queltcfg-download-")
                    self.addCleanup(shutil.rmtree, folder, True)
                    for name in (downloaded, archive):
                        shutil.copy(os.path.join(first, name), folder)
                    line = command.replace("VERSION", VERSION).replace("sha256sum -c", check)
                    done = subprocess.run(["sh", "-c", line], cwd=folder, stdout=subprocess.PIPE,
                                          stderr=subprocess.STDOUT, text=True)
                    self.assertEqual((done.returncode, done.stdout), (0, archive + ": OK\n"))


class LinuxArchives(OfTheReleases):
    def test_gzip_header_has_no_name_and_no_time(self):
        for target, name in ARCHIVES.items():
            with self.subTest(target):
                header = read(first, name + ".tar.gz")[:10]
                self.assertEqual(header[:3], b"\x1f\x8b\x08")
                self.assertEqual(header[3], 0, "flags: a name, comment or extra field")
                self.assertEqual(header[4:8], bytes(4))

    def test_one_folder_laid_out_as_a_prefix_names_in_order(self):
        for target, top in ARCHIVES.items():
            with self.subTest(target):
                entries = [entry for entry, _ in members(target)]
                names = [entry.name for entry in entries]
                self.assertEqual(names, sorted(names))
                files = {entry.name[len(top) + 1:] for entry in entries if entry.isfile()}
                self.assertEqual(files, LAYOUT)
                folders = {entry.name for entry in entries if entry.isdir()}
                self.assertEqual(folders, {top} | {
                    f"{top}/{'/'.join(path.split('/')[:n])}"
                    for path in LAYOUT for n in range(1, path.count("/") + 1)})

    def test_owner_0_modes_and_the_releases_date(self):
        date, _ = release(SOURCE)
        for target, top in ARCHIVES.items():
            for entry, _ in members(target):
                with self.subTest(entry.name):
                    path = entry.name[len(top) + 1:]
                    mode = 0o755 if entry.isdir() or path in PROGRAMS else 0o644
                    self.assertEqual((entry.uid, entry.gid, entry.mode, entry.mtime),
                                     (0, 0, mode, int(date.timestamp())))
                    self.assertTrue(entry.isdir() or entry.isfile())

    def test_texts_are_the_trees_own(self):
        for target in ARCHIVES:
            for path, original in TEXTS.items():
                with self.subTest(target=target, path=path):
                    self.assertEqual(archive_file(target, path), read(SOURCE, original))

    def test_programs_are_for_the_archives_processor(self):
        for target in ARCHIVES:
            for path in PROGRAMS:
                with self.subTest(target=target, path=path):
                    data = archive_file(target, path)
                    self.assertEqual(data[:4], b"\x7fELF")
                    self.assertEqual(int.from_bytes(data[18:20], "little"), MACHINES[target])

    def test_program_is_linked_statically(self):
        # No program interpreter and no dynamic section: it needs no C
        # library on the machine.
        for target in ARCHIVES:
            with self.subTest(target):
                headers = elf_report("--program-headers", archive_file(target, "bin/queltcfg"))
                self.assertIn("LOAD", headers)
                self.assertNotRegex(headers, r"\b(INTERP|DYNAMIC)\b")


class ArchiveReadme(OfTheReleases):
    """What the README for Linux users says, against the archive's files."""

    def unpacked(self):
        """A folder that anyone may read, where the archive for this
        machine is unpacked, as a user unpacks it."""
        folder = tempfile.mkdtemp(prefix="queltcfg-unpacked-")
        self.addCleanup(shutil.rmtree, folder, True)
        os.chmod(folder, 0o755)
        subprocess.run(["tar", "-xzf", os.path.join(first, ARCHIVES[HOST_TARGET] + ".tar.gz")],
                       cwd=folder, check=True)
        return folder

    def test_lists_the_archives_files(self):
        for target in ARCHIVES:
            with self.subTest(target):
                listed = set(re.findall(r"^  ((?:bin|libexec|share)/\S+) ", readme(target), re.M))
                self.assertEqual(listed, LAYOUT)

    def test_names_the_archives_as_they_are_named(self):
        for target in ARCHIVES:
            with self.subTest(target):
                for named in set(re.findall(r"queltcfg-VERSION-[\w-]+", readme(target))):
                    self.assertIn(named.replace("VERSION", VERSION), ARCHIVES.values())

    def test_the_players_c_library_is_the_oldest_it_starts_with(self):
        for target in ARCHIVES:
            with self.subTest(target):
                needed = elf_report("--version-info", archive_file(target, PLAYER))
                newest = max(re.findall(r"Name: GLIBC_([0-9.]+)", needed), key=version_tuple)
                self.assertEqual(re.findall(r"glibc ([0-9.]+) or later", readme(target)),
                                 [newest])

    def test_the_players_libasound_is_the_one_it_loads(self):
        for target in ARCHIVES:
            with self.subTest(target):
                named = set(re.findall(r"libasound\.so\.\d+", readme(target)))
                self.assertEqual(len(named), 1, named)
                self.assertIn(named.pop().encode(), archive_file(target, PLAYER))

    def test_the_oldest_kernel_is_none_older_than_the_programs_ask(self):
        # The README's kernel is the first with open file description locks
        # (F_OFD_SETLK), with which the store locks the record; no older
        # kernel runs here. glibc marks the oldest kernel it runs on in each
        # program it links, the player.
        for target in ARCHIVES:
            with self.subTest(target):
                oldest = re.findall(r"Linux ([0-9.]+) or later", readme(target))
                self.assertEqual(len(oldest), 1, oldest)
                for path in PROGRAMS:
                    notes = elf_report("--notes", archive_file(target, path))
                    for asked in re.findall(r"OS: Linux, ABI: ([0-9.]+)", notes):
                        self.assertLessEqual(version_tuple(asked), version_tuple(oldest[0]), path)

    def test_copied_under_the_users_prefix_it_starts_by_name_and_man_finds_its_page(self):
        # The README's own command, in a home of the test's own.
        folder = self.unpacked()
        home = os.path.join(folder, "home")
        os.mkdir(home)
        command = re.search(r"^ +(cp .+ ~/\.local/)$", readme(HOST_TARGET), re.M).group(1)
        subprocess.run(["sh", "-c", command.replace("VERSION", VERSION)], cwd=folder,
                       env=dict(os.environ, HOME=home), check=True)
        prefix = os.path.join(home, ".local")
        environment = {k: v for k, v in os.environ.items() if k != "MANPATH"}
        environment["PATH"] = os.path.join(prefix, "bin") + ":/usr/bin:/bin"
        self.assertEqual(shutil.which("queltcfg", path=environment["PATH"]),
                         os.path.join(prefix, "bin", "queltcfg"))
        found = subprocess.run(["man", "-w", "queltcfg"], stdout=subprocess.PIPE, text=True,
                               env=environment)
        self.assertEqual(found.stdout.strip(),
                         os.path.join(prefix, "share", "man", "man1", "queltcfg.1"))

    def test_runs_in_place_with_quelt_ini_in_the_current_directory_and_its_player(self):
        # The archive unpacked as a user unpacks it, and run from another
        # folder with a wrong key among the keys: the chirp comes from the
        # player at its place in the folder.
        top = os.path.join(self.unpacked(), ARCHIVES[HOST_TARGET])
        run = CHIRPING_RUN
        screen, ini, card = run_in_fresh_folder(self, os.path.join(top, "bin", "queltcfg"),
                                                run.keys, with_sound_card=True)
        self.assertEqual((screen, ini), (run.screen, run.record))
        self.assertFalse(os.path.exists(os.path.join(top, "bin", "QUELT.INI")))
        sweeps, rest = split_sweeps(card.samples())
        self.assertEqual((len(sweeps), len(rest)), (run.chirps, 0))


class Changes(unittest.TestCase):
    def test_newest_entry_is_the_banners_version(self):
        with open(os.path.join(SOURCE, "CHANGES"), encoding="utf-8") as f:
            entries = re.findall(r"^(.+)\n-+$", f.read(), re.M)
        self.assertEqual(entries[0], f"QUELTCFG {VERSION}")


if __name__ == "__main__":
    unittest.main()
