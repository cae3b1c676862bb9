"""QUELT.INI on real file systems, and after a power cut; as root only.

A power cut is a loop-mounted file system shut down without flushing its
log, then mounted again: what the disk holds then is what a machine that
lost its power would find. Once a run has said "saved" (status 0), the file
must be exactly the new record; a cut at any earlier moment leaves the old
settings (or no file) or the new record, never an empty or mixed file.
"""
import contextlib
import os
import shutil
import subprocess
import tempfile
import time
import unittest

from tests.posix.quelt import BINARY, read_or_none, read_until_asked, run_piped
from tests.posix.store_fixtures import STORE_RUNS, LoopDisk, as_root, run_quietly, strace

# (file system, mkfs command, image size)
CUT_FILE_SYSTEMS = [("ext4", ["mkfs.ext4", "-q"], "64M"), ("xfs", ["mkfs.xfs", "-q", "-f"], "320M")]


# What a user set on the earlier file: (mode, owner, group).
EARLIER_SET = (0o100640, 1000, 1000)


def write_durably(path, data, set_on_it=False):
    """The earlier file as it would be after a long time: on the disk; with
    EARLIER_SET set on it where asked."""
    with open(path, "wb") as f:
        f.write(data)
        if set_on_it:
            os.fchmod(f.fileno(), EARLIER_SET[0])
            os.fchown(f.fileno(), *EARLIER_SET[1:])
        f.flush()
        os.fsync(f.fileno())
    directory = os.open(os.path.dirname(path), os.O_RDONLY)
    os.fsync(directory)
    os.close(directory)


@contextlib.contextmanager
def running(cwd, injection=None):
    """The binary with its keys to come on a pipe (under strace with an
    injection, when given); ended when the block ends, so that nothing
    holds the disk."""
    command = [BINARY] if injection is None else strace(injection) + [BINARY]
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


def cut_at_the_first_question(test, disk, directory, keys):
    with running(directory) as proc:
        read_until_asked(proc)
        disk.cut_power()


def cut_during(calls, nth=1):
    """The cut while the run waits at the nth call of these, delayed."""
    def cut(test, disk, directory, keys):
        with running(directory, f"{calls}:delay_enter={DELAY_US}:when={nth}") as proc:
            proc.stdin.write(keys)
            proc.stdin.close()
            time.sleep(CUT_AFTER_S)
            test.assertIsNone(proc.poll(), "the run did not wait at the delayed call")
            disk.cut_power()
            proc.wait(timeout=30)
    return cut


def cut_right_after_the_run(test, disk, directory, keys):
    test.assertEqual(run_piped(keys, directory)[1], 0)
    disk.cut_power()


def cut_after_a_journal_commit(test, disk, directory, keys):
    test.assertEqual(run_piped(keys, directory)[1], 0)
    commit_the_journal(disk)
    disk.cut_power()


# (moment of the cut, how it is made, what the file must then be)
MOMENTS = [
    ("at the first question", cut_at_the_first_question, "earlier"),
    ("before the rename", cut_during("rename,renameat,renameat2"), "earlier"),
    # The new file's sync comes first, the directory's second.
    ("before the directory sync", cut_during("fsync", nth=2), "either"),
    ("right after the run", cut_right_after_the_run, "record"),
    ("after a journal commit", cut_after_a_journal_commit, "record"),
]


class PowerCut(unittest.TestCase):
    """(file system) x (default, custom run) x (earlier file, none) x (moment of the cut)."""

    def setUp(self):
        if not as_root():
            self.skipTest("mounting a file system needs root")

    def test_the_file_is_the_earlier_one_or_the_new_record(self):
        for fs, mkfs, size in CUT_FILE_SYSTEMS:
            with contextlib.closing(LoopDisk(mkfs, size)) as disk:
                for name, keys, earlier, record in STORE_RUNS.values():
                    for moment, cut, wanted in MOMENTS:
                        with self.subTest(fs=fs, run=name, cut=moment):
                            directory = os.path.join(disk.path, f"{len(os.listdir(disk.path))}")
                            os.mkdir(directory)
                            ini = os.path.join(directory, "QUELT.INI")
                            if earlier is not None:
                                write_durably(ini, earlier, set_on_it=True)
                            try:
                                cut(self, disk, directory, keys)
                            finally:
                                disk.power_on()
                            allowed = {"earlier": [earlier], "record": [record],
                                       "either": [earlier, record]}[wanted]
                            self.assertIn(read_or_none(ini), allowed)
                            if earlier is not None:
                                st = os.stat(ini)
                                self.assertEqual((st.st_mode, st.st_uid, st.st_gid), EARLIER_SET)


class OtherFileSystems(unittest.TestCase):
    """The same runs where no power cut can be made: btrfs, tmpfs and FAT
    (through FUSE, as a DOS disk or an SD card is mounted)."""

    def setUp(self):
        if not as_root():
            self.skipTest("mounting a file system needs root")

    @contextlib.contextmanager
    def mounted(self, fs):
        directory = tempfile.mkdtemp(prefix="queltcfg-disk-")
        mounted = os.path.join(directory, "mounted")
        os.mkdir(mounted)
        image = os.path.join(directory, "image")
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
            shutil.rmtree(directory, ignore_errors=True)

    def test_store_on_each_file_system(self):
        for fs in ("btrfs", "tmpfs", "fat"):
            with self.mounted(fs) as disk:
                for name, keys, earlier, record in STORE_RUNS.values():
                    with self.subTest(fs=fs, run=name):
                        directory = tempfile.mkdtemp(dir=disk)
                        ini = os.path.join(directory, "QUELT.INI")
                        if earlier is not None:
                            write_durably(ini, earlier)
                            if fs != "fat":
                                os.chmod(ini, 0o640)
                        mode = os.stat(ini).st_mode if earlier is not None else None
                        self.assertEqual(run_piped(keys, directory)[1], 0)
                        self.assertEqual((read_or_none(ini), os.listdir(directory)),
                                         (record, ["QUELT.INI"]))
                        if mode is not None:
                            self.assertEqual(os.stat(ini).st_mode, mode)


if __name__ == "__main__":
    unittest.main()
