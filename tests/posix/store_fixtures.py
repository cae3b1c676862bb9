"""What the store's suites share: the runs that store, strace around the
binary, and file systems of their own in loop-mounted images (as root)."""
import collections
import fcntl
import os
import shutil
import struct
import subprocess
import tempfile

from tests.expected import DEFAULT_RECORD, EARLIER, RUN

# One run that stores: its keys, the file before it (None: no file) and the
# record it stores.
StoreRun = collections.namedtuple("StoreRun", "name keys earlier record")

STORE_RUNS = {run.name: run for run in (
    StoreRun("default over earlier", b"Y", EARLIER, DEFAULT_RECORD),
    StoreRun("default into nothing", b"Y", None, DEFAULT_RECORD),
    StoreRun("custom over earlier", RUN["text"].keys, EARLIER, RUN["text"].record),
    StoreRun("custom into nothing", RUN["text"].keys, None, RUN["text"].record),
)}


def strace(*injections, log="/dev/null"):
    """The strace command that runs the binary with these injections."""
    command = ["strace", "-f", "-qq", "-o", log]
    for injection in injections:
        command += ["-e", f"inject={injection}"]
    return command + ["--"]


def as_root():
    return os.geteuid() == 0


def run_quietly(*command):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


# FS_IOC_SHUTDOWN (the same number as XFS_IOC_GOINGDOWN), without the log flush.
SHUTDOWN = 0x8004587D
NO_LOG_FLUSH = 2


class LoopDisk:
    """A file system in an image file of its own, mounted on a directory."""

    def __init__(self, mkfs, size):
        self.directory = tempfile.mkdtemp(prefix="queltcfg-disk-")
        self.image = os.path.join(self.directory, "image")
        self.path = os.path.join(self.directory, "mounted")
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
        shutil.rmtree(self.directory, ignore_errors=True)
