"""What the program shows and stores, and ways to run the real binary.

The texts and records here are the program's exact output, written with
"\n"; a console shows each "\n" as CR LF. Tests for every build share them.
"""
import atexit
import fcntl
import os
import pty
import resource
import select
import shutil
import signal
import subprocess
import tempfile
import termios
import time

BANNER = "QUELTCFG 2.1.1 - set-up for QUELT\n\n"
OFFER = (
    "Do you want the original QUELT configuration ? [Y/N]\n"
    "The default configuration is:\n"
    "\n"
    "            Display: TEXT\n"
    "             Beeper: ENABLED\n"
    "   Audio tape sound: ENABLED\n"
    "             Border: BLUE\n"
    "       White pixels: WHITE\n"
    "       Black pixels: BLACK\n"
    "\n"
)
SAVED = "Default configuration saved.\n"
CANT_CREATE = "Can't create QUELT.INI.\n"
CANT_WRITE = "Can't write QUELT.INI.\n"
DISPLAY_Q = "Do you want a TEXT display or a VGA display ? [T/V]\n"
MODE_Q = (
    "You selected the VGA display, which allows two screen modes:\n"
    "    LCD -> Screen is drawn with LCD-like pixels\n"
    "  VIDEO -> Normal mode, with non separed pixels\n"
    "Please choose a mode. [L/V]\n"
)
BEEPER_Q = "\nDo you want the beeper enabled ? [Y/N]"
TAPE_Q = "\n\nDo you want the audio tape sound enabled ? [Y/N]"
EIGHT = (
    "        A: BLACK       B: BLUE         C: GREEN        D: CYAN\n"
    "        E: RED         F: MAGENTA      G: BROWN        H: LIGHTGRAY\n"
)
SIXTEEN = EIGHT + (
    "        I: DARKGRAY    J: LIGHTBLUE    K: LIGHTGREEN   L: LIGHTCYAN\n"
    "        M: LIGHTRED    N: LIGHTMAGENTA O: YELLOW       P: WHITE\n"
)
BORDER_Q = "\n\nChoose a colour for the screen border:\n" + SIXTEEN
WHITE_Q = "\n\nChoose a colour for the 'white' pixels:\n" + SIXTEEN
BLACK_Q_VGA = "\n\nChoose a colour for the 'black' pixels:\n" + SIXTEEN
BLACK_Q_TEXT = "\n\nChoose a colour for the 'black' pixels:\n" + EIGHT
CLASH = "\n\nERROR !!!\n'black' and 'white' pixels must have different colors."

HEAD = BANNER + OFFER
TEXT_CUSTOM = HEAD + DISPLAY_Q + BEEPER_Q + TAPE_Q + BORDER_Q + WHITE_Q + BLACK_Q_TEXT
VGA_CUSTOM = HEAD + DISPLAY_Q + MODE_Q + BEEPER_Q + TAPE_Q + BORDER_Q + WHITE_Q + BLACK_Q_VGA

DEFAULT_RECORD = bytes([0x00, 0xFF, 0xFF, 0x01, 0x07, 0x00])

# Whole runs: (name, keys, screen, QUELT.INI afterwards, exit status).
RUNS = [
    ("default", b"Y", HEAD + SAVED, DEFAULT_RECORD, 0),
    ("vga_lcd", b"NVLYNBPA", VGA_CUSTOM, bytes([1, 0xFF, 0, 1, 15, 0, 1]), 0),
    ("vga_video", b"NVVNYPAB", VGA_CUSTOM, bytes([1, 0, 0xFF, 15, 0, 1, 0]), 0),
    ("text", b"NTNYAHA", TEXT_CUSTOM, bytes([0, 0, 0xFF, 0, 7, 0, 0]), 0),
    ("lower_case", b"ntnyaha", TEXT_CUSTOM, bytes([0, 0, 0xFF, 0, 7, 0, 0]), 0),
    ("line_end_bytes", b"NVVYYAKN", VGA_CUSTOM, bytes([1, 0xFF, 0xFF, 0, 10, 13, 0]), 0),
    ("clash", b"NTNYACCDC", TEXT_CUSTOM + CLASH + WHITE_Q + BLACK_Q_TEXT,
     bytes([0, 0, 0xFF, 0, 3, 2, 0]), 0),
    ("wrong_keys", b"1 \r\x1b\x03Y", HEAD + SAVED, DEFAULT_RECORD, 0),
]

# Runs the input ends in: (name, keys, screen up to that point).
ENDED_RUNS = [
    ("at_once", b"", HEAD),
    ("at_the_display", b"N", HEAD + DISPLAY_Q),
    ("at_the_black_pixels", b"NTNYAH", TEXT_CUSTOM),
    ("after_a_clash", b"NTNYAAA", TEXT_CUSTOM + CLASH + WHITE_Q),
]

BINARY = os.environ.get("QUELTCFG", "")


class Workdir:
    """A fresh current directory for one run, removed afterwards."""

    def __enter__(self):
        self.path = tempfile.mkdtemp(prefix="queltcfg-")
        os.chmod(self.path, 0o755)
        return self

    def __exit__(self, *exc):
        shutil.rmtree(self.path, ignore_errors=True)

    @property
    def ini(self):
        return os.path.join(self.path, "QUELT.INI")

    def write_ini(self, data):
        with open(self.ini, "wb") as f:
            f.write(data)

    def read_ini(self):
        if not os.path.lexists(self.ini):
            return None
        with open(self.ini, "rb") as f:
            return f.read()


_public_copy = None


def binary_for_anyone():
    """A copy of the binary that any user can run, wherever the build lives."""
    global _public_copy
    if _public_copy is None:
        folder = tempfile.mkdtemp(prefix="queltcfg-bin-")
        atexit.register(shutil.rmtree, folder, True)
        os.chmod(folder, 0o755)
        _public_copy = shutil.copy(BINARY, os.path.join(folder, "queltcfg"))
        os.chmod(_public_copy, 0o755)
    return _public_copy


def as_user(user, argv=()):
    """The command that runs the binary as that user id (file modes apply
    then, even in a suite run by root)."""
    return ["setpriv", f"--reuid={user}", f"--regid={user}", "--clear-groups",
            binary_for_anyone(), *argv]


def run_piped(keys, cwd, argv=(), user=None, timeout=30, file_size_limit=None):
    """Runs the binary with `keys` on a pipe; returns (stdout, status).

    With `user`, it runs as that user id; with `file_size_limit`, no file
    it writes may grow beyond that many bytes (a full disk, for one run)."""
    cmd = [BINARY, *argv] if user is None else as_user(user, argv)
    limit = None
    if file_size_limit is not None:
        def limit():
            resource.setrlimit(resource.RLIMIT_FSIZE, (file_size_limit, file_size_limit))
    p = subprocess.run(cmd, input=keys, stdout=subprocess.PIPE, cwd=cwd, timeout=timeout,
                       preexec_fn=limit)
    return p.stdout.decode("latin-1"), p.returncode


def on_screen(text):
    """What a terminal receives for the program's text."""
    return text.replace("\n", "\r\n").encode("latin-1")


# The signals that end a run from outside, and the one that stops it.
ENDING_SIGNALS = (signal.SIGHUP, signal.SIGINT, signal.SIGQUIT, signal.SIGTERM, signal.SIGPIPE)


def _prepare_child(controlling, ignored):
    """In the child: signals as a shell leaves them, no core files."""
    for sig in ENDING_SIGNALS + (signal.SIGTSTP,):
        signal.signal(sig, signal.SIG_IGN if sig in ignored else signal.SIG_DFL)
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
    if controlling:
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)


class PtyRun:
    """The binary on a pseudo-terminal of its own, as its controlling tty.

    controlling=False leaves it without a controlling terminal; `ignored`
    signals start out ignored; `stdout` replaces the terminal as output;
    `prefix` runs it under another command (strace).
    """

    def __init__(self, cwd, argv=(), controlling=True, ignored=(), stdout=None, prefix=()):
        self.master, self.slave = pty.openpty()
        self.mode_before = termios.tcgetattr(self.slave)
        self.proc = subprocess.Popen(
            [*prefix, BINARY, *argv], cwd=cwd, stdin=self.slave,
            stdout=self.slave if stdout is None else stdout,
            stderr=self.slave, start_new_session=True,
            preexec_fn=lambda: _prepare_child(controlling, ignored))
        self.screen = b""

    def hang_up(self):
        """Closes the terminal's master side, as when a terminal window goes."""
        os.close(self.master)
        self.master = None

    def is_stopped(self):
        with open(f"/proc/{self.proc.pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] in ("T", "t")

    def wait_until(self, condition, timeout=10):
        """Polls `condition` until it holds; fails after `timeout` seconds."""
        deadline = time.monotonic() + timeout
        while not condition():
            if time.monotonic() > deadline:
                raise AssertionError("condition never held")
            time.sleep(0.01)

    def send(self, data):
        os.write(self.master, data)

    def read_until(self, wanted, timeout=10):
        """Reads the screen until it ends with `wanted` (bytes)."""
        deadline = time.monotonic() + timeout
        while not self.screen.endswith(wanted):
            left = deadline - time.monotonic()
            if left <= 0 or not self._read(left):
                raise AssertionError(f"screen never ended with {wanted!r}: {self.screen[-200:]!r}")
        return self.screen

    def read_for(self, seconds):
        """Reads whatever arrives within `seconds`."""
        deadline = time.monotonic() + seconds
        while (left := deadline - time.monotonic()) > 0:
            self._read(left)
        return self.screen

    def _read(self, timeout):
        if self.master is None:
            return False
        ready, _, _ = select.select([self.master], [], [], timeout)
        if not ready:
            return False
        try:
            data = os.read(self.master, 4096)
        except OSError:
            return False
        self.screen += data
        return bool(data)

    def wait(self, timeout=10):
        status = self.proc.wait(timeout)
        self.read_for(0.05)
        return status

    def mode_now(self):
        return termios.tcgetattr(self.slave)

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        if self.master is not None:
            os.close(self.master)
        os.close(self.slave)
