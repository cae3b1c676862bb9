"""QUELT.INI on real file systems, and after a power cut; as root only.

A power cut is a loop-mounted file system shut down without flushing its
log, then mounted again: what the disk holds then is what a machine that
lost its power would find. Once a run has said "saved" (status 0), the file
must be exactly the new record; a cut at any earlier moment leaves the old
settings (or no file) or the new record, never an empty or mixed file.
"""
import contextlib
import fcntl
import os
import shutil
import struct
import subprocess
import tempfile
import time
import unittest

from tests.expected import DEFAULT_RECORD, EARLIER, RUN
from tests.system.quelt import BINARY, read_until_asked, run_piped

# FS_IOC_SHUTDOWN (the same number as XFS_IOC_GOINGDOWN), without the log flush.
SHUTDOWN = 0x8004587D
NO_LOG_FLUSH = 2

# (name, keys, earlier file or None, the new record)
STORE_RUNS = [
    ("default over earlier", b"Y", EARLIER, DEFAULT_RECORD),
    ("default into nothing", b"Y", None, DEFAULT_RECORD),
    ("custom over earlier", RUN["text"].keys, EARLIER, RUN["text"].record),
    ("custom into nothing", RUN["text"].keys, None, RUN["text"].record),
]

# (file system, mkfs command, image size)
CUT_FILE_SYSTEMS = [("ext4", ["mkfs.ext4", "-q"], "64M"), ("xfs", ["mkfs.xfs", "-q", "-f"], "320M")]


def as_root():
    return os.geteuid() == 0


def run_quietly(*command):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


class LoopDisk:
    """A file system in an image file of its own, mounted on a folder."""

    def __init__(self, mkfs, size):
        self.folder = tempfile.mkdtemp(prefix="queltcfg-disk-")
        self.image = os.path.join(self.folder, "image")
        self.path = os.path.join(self.folder, "mounted")
        os.mkdir(self.path)
        run_quietly("truncate", "-s", size, self.image)
        run_quietly(*mkfs, self.image)
        self.mount()

    def mount(self):
        run_quietly("mount", "-o", "loop", self.image, self.path)

    def cut_power(self):
        """Shuts the file system down as a power cut would: nothing more
        reaches the disk."""
        fd = os.open(self.path, os.O_RDONLY)
        try:
            fcntl.ioctl(fd, SHUTDOWN, struct.pack("I", NO_LOG_FLUSH))
        finally:
            os.close(fd)

    def power_on(self):
        """Mounts what the disk holds again, once nothing uses it."""
        run_quietly("umount", self.path)
        self.mount()

    def close(self):
        subprocess.run(["umount", self.path], stderr=subprocess.DEVNULL)
        shutil.rmtree(self.folder, ignore_errors=True)


def write_durably(path, data):
    """The earlier file as it would be after a long time: on the disk."""
    with open(path, "wb") as f:
        f.write(data)
        f.flush()
        os.fsync(f.fileno())
    folder = os.open(os.path.dirname(path), os.O_RDONLY)
    os.fsync(folder)
    os.close(folder)


def read_or_none(path):
    if not os.path.lexists(path):
        return None
    with open(path, "rb") as f:
        return f.read()


@contextlib.contextmanager
def running(cwd, injection=None):
    """The binary with its keys to come on a pipe (under strace with an
    injection, when given); ended when the block ends, so that nothing
    holds the disk."""
    command = [BINARY]
    if injection is not None:
        command = ["strace", "-f", "-qq", "-o", "/dev/null", "-e", f"inject={injection}", "--",
                   *command]
    proc = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, cwd=cwd)
    try:
        yield proc
    finally:
        if proc.poll() is None:
            proc.kill()
        proc.wait()
        proc.stdout.close()
        if not proc.stdin.closed:
            proc.stdin.close()


def commit_the_journal(disk):
    """Another file's fsync: the journal commits all that was done before it,
    but the data of a file nobody synced need not be among it."""
    with open(os.path.join(disk.path, "other"), "wb") as f:
        f.write(b"x")
        f.flush()
        os.fsync(f.fileno())


# How long a delayed call waits, and when the cut comes during it.
DELAY_US = 1500000
CUT_AFTER_S = 0.5


class PowerCut(unittest.TestCase):
    """(file system) x (default, custom run) x (earlier file, none) x (moment of the cut)."""

    def setUp(self):
        if not as_root():
            self.skipTest("mounting a file system needs root")

    def test_the_file_is_the_earlier_one_or_the_new_record(self):
        for fs, mkfs, size in CUT_FILE_SYSTEMS:
            with contextlib.closing(LoopDisk(mkfs, size)) as disk:
                for name, keys, earlier, record in STORE_RUNS:
                    for moment, wanted in self.MOMENTS:
                        with self.subTest(fs=fs, run=name, cut=moment):
                            folder = os.path.join(disk.path, f"{len(os.listdir(disk.path))}")
                            os.mkdir(folder)
                            ini = os.path.join(folder, "QUELT.INI")
                            if earlier is not None:
                                write_durably(ini, earlier)
                            try:
                                getattr(self, "cut_" + moment.replace(" ", "_"))(disk, folder, keys)
                            finally:
                                disk.power_on()
                            allowed = {"earlier": [earlier], "record": [record],
                                       "either": [earlier, record]}[wanted]
                            self.assertIn(read_or_none(ini), allowed)

    # (moment of the cut, what the file must then be)
    MOMENTS = [
        ("at the first question", "earlier"),
        ("before the rename", "earlier"),
        ("before the directory sync", "either"),
        ("right after the run", "record"),
        ("after a journal commit", "record"),
    ]

    def cut_at_the_first_question(self, disk, folder, keys):
        with running(folder) as proc:
            read_until_asked(proc)
            disk.cut_power()

    def cut_during(self, disk, folder, keys, calls):
        with running(folder, f"{calls}:delay_enter={DELAY_US}") as proc:
            proc.stdin.write(keys)
            proc.stdin.close()
            time.sleep(CUT_AFTER_S)
            self.assertIsNone(proc.poll(), "the run did not wait at the delayed call")
            disk.cut_power()
            proc.wait(timeout=30)

    def cut_before_the_rename(self, disk, folder, keys):
        self.cut_during(disk, folder, keys, "rename,renameat,renameat2")

    def cut_before_the_directory_sync(self, disk, folder, keys):
        self.cut_during(disk, folder, keys, "fsync")

    def cut_right_after_the_run(self, disk, folder, keys):
        self.assertEqual(run_piped(keys, folder)[1], 0)
        disk.cut_power()

    def cut_after_a_journal_commit(self, disk, folder, keys):
        self.assertEqual(run_piped(keys, folder)[1], 0)
        commit_the_journal(disk)
        disk.cut_power()


class OtherFileSystems(unittest.TestCase):
    """The same runs where no power cut can be made: btrfs, tmpfs and FAT
    (through FUSE, as a DOS disk or an SD card is mounted)."""

    def setUp(self):
        if not as_root():
            self.skipTest("mounting a file system needs root")

    @contextlib.contextmanager
    def mounted(self, fs):
        folder = tempfile.mkdtemp(prefix="queltcfg-disk-")
        mounted = os.path.join(folder, "mounted")
        os.mkdir(mounted)
        image = os.path.join(folder, "image")
        try:
            if fs == "btrfs":
                run_quietly("truncate", "-s", "256M", image)
                run_quietly("mkfs.btrfs", "-q", image)
                run_quietly("mount", "-o", "loop", image, mounted)
                unmount = ["umount", mounted]
            elif fs == "tmpfs":
                run_quietly("mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", mounted)
                unmount = ["umount", mounted]
            else:
                run_quietly("truncate", "-s", "8M", image)
                run_quietly("mkfs.vfat", image)
                run_quietly("fusefat", "-o", "rw+", image, mounted)
                unmount = ["fusermount", "-u", mounted]
            try:
                yield mounted
            finally:
                subprocess.run(unmount, stderr=subprocess.DEVNULL)
        finally:
            shutil.rmtree(folder, ignore_errors=True)

    def test_store_on_each_file_system(self):
        for fs in ("btrfs", "tmpfs", "fat"):
            with self.mounted(fs) as disk:
                for name, keys, earlier, record in STORE_RUNS:
                    with self.subTest(fs=fs, run=name):
                        folder = tempfile.mkdtemp(dir=disk)
                        ini = os.path.join(folder, "QUELT.INI")
                        if earlier is not None:
                            write_durably(ini, earlier)
                            if fs != "fat":
                                os.chmod(ini, 0o640)
                        mode = os.stat(ini).st_mode if earlier is not None else None
                        self.assertEqual(run_piped(keys, folder)[1], 0)
                        self.assertEqual((read_or_none(ini), os.listdir(folder)),
                                         (record, ["QUELT.INI"]))
                        if mode is not None:
                            self.assertEqual(os.stat(ini).st_mode, mode)


if __name__ == "__main__":
    unittest.main()
