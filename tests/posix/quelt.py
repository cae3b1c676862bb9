"""Ways to run the real binary: on pipes, as another user, in a pseudo-terminal.

What it should show and store comes from tests/expected.py.
"""
import atexit
import collections
import ctypes
import fcntl
import os
import platform
import pty
import resource
import select
import shlex
import shutil
import signal
import subprocess
import tempfile
import termios
import time
import unittest

from tests.expected import DIRECTORY, HEAD, as_user
from tests.posix.sound import children_of

BINARY = os.environ.get("QUELTCFG", "")
# What each piped run of the binary goes through, words as a shell splits
# them: the emulator of a binary built for another processor.
RUN_PREFIX = shlex.split(os.environ.get("QUELTCFG_RUN_PREFIX", ""))


# In a mount namespace of its own, an empty tmpfs over /proc. The namespace
# keeps the propagation it is given, as in a chroot whose / is no mount
# point no other can be set; /proc alone is made private, so that the mount
# over it stays in the namespace. Nothing is unmounted, as an unmount would
# still reach the host's namespace through the mount above. Where /proc is
# no mount point (a chroot without it), the run has none as it is.
HIDE_PROC = ('if mountpoint -q /proc; then mount --make-private /proc'
             ' && mount -t tmpfs -o size=16k tmpfs /proc || exit 125; fi; exec "$0" "$@"')


def private_mount_namespace():
    """The words that run a command in a mount namespace of its own whose
    mounts reach no other namespace (unshare's private propagation); skips
    the test where none can be made. In a chroot whose / is not a mount
    point (as sbuild, pbuilder and schroot make one) no propagation can be
    set, and a namespace that kept the one it was given would pass the
    test's mounts on to the host's wherever the chroot's own mount is
    shared."""
    namespace = ["unshare", "--mount"]
    probe = subprocess.run([*namespace, "true"], capture_output=True, text=True)
    if probe.returncode != 0:
        reason = probe.stderr.strip() if root_is_a_mount_point() else "/ is not a mount point"
        raise unittest.SkipTest(f"no mount namespace of its own here: {reason}")
    return namespace


def root_is_a_mount_point():
    """Whether / is the root of a mount, as the kernel lists the mounts
    this process sees (without /proc, as it may be)."""
    try:
        with open("/proc/self/mountinfo") as f:
            return any(line.split()[4] == "/" for line in f)
    except FileNotFoundError:
        return True


def without_proc(command):
    """The command run where /proc shows nothing (HIDE_PROC); skips where no
    mount namespace can be made."""
    namespace = ["unshare", "--mount", "--propagation", "unchanged"]
    probe = subprocess.run([*namespace, "true"], capture_output=True, text=True)
    if probe.returncode != 0:
        raise unittest.SkipTest(f"no mount namespace here: {probe.stderr.strip()}")
    return [*namespace, "sh", "-c", HIDE_PROC, *command]


class Workdir:
    """A fresh current directory for one run, removed afterwards; with
    `earlier`, QUELT.INI holds those bytes in it from the start, or is a
    directory (DIRECTORY); with `parent`, it is made in that folder."""

    def __init__(self, earlier=None, parent=None):
        self.earlier = earlier
        self.parent = parent

    def __enter__(self):
        self.path = tempfile.mkdtemp(prefix="queltcfg-", dir=self.parent)
        os.chmod(self.path, 0o755)
        if self.earlier == DIRECTORY:
            os.mkdir(self.ini)
        elif self.earlier is not None:
            self.write_ini(self.earlier)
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
        return read_or_none(self.ini)

    def ini_now(self):
        """QUELT.INI as the refusal table names it: its bytes, None or
        DIRECTORY."""
        return DIRECTORY if os.path.isdir(self.ini) else self.read_ini()


def read_or_none(path):
    """The file's bytes, or None where there is no file."""
    if not os.path.lexists(path):
        return None
    with open(path, "rb") as f:
        return f.read()


def files_beside(wd):
    """What the directory holds besides QUELT.INI."""
    return sorted(set(os.listdir(wd.path)) - {"QUELT.INI"})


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


def run_piped(keys, cwd, argv=(), user=None, timeout=30, file_size_limit=None):
    """Runs the binary with `keys` on a pipe; returns (stdout, status).

    With `user`, it runs as that user id; with `file_size_limit`, no file
    it writes may grow beyond that many bytes (a full disk, for one run)."""
    program = BINARY if user is None else binary_for_anyone()
    cmd = [*RUN_PREFIX, program, *argv]
    cmd = cmd if user is None else as_user(user, cmd)
    limit = None
    if file_size_limit is not None:
        def limit():
            resource.setrlimit(resource.RLIMIT_FSIZE, (file_size_limit, file_size_limit))
    p = subprocess.run(cmd, input=keys, stdout=subprocess.PIPE, cwd=cwd, timeout=timeout,
                       preexec_fn=limit)
    return p.stdout.decode("latin-1"), p.returncode


def read_until_asked(proc):
    """Reads a piped run's output up to its first question, where it waits
    for a key; fails if the run ends first."""
    seen = b""
    wanted = HEAD.encode("latin-1")
    while not seen.endswith(wanted):
        chunk = os.read(proc.stdout.fileno(), 4096)
        if not chunk:
            raise AssertionError(f"the run ended before its first question: {seen!r}")
        seen += chunk


def wait_for(condition, timeout=10):
    """Polls `condition` until it holds; False when `timeout` seconds pass first."""
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.01)
    return True


def wait_status(proc, timeout=10):
    """The wait status of the Popen `proc` once it has ended, as the kernel
    gives it (Popen's returncode leaves out the core flag)."""
    statuses = []

    def ended():
        pid, status = os.waitpid(proc.pid, os.WNOHANG)
        if pid:
            statuses.append(status)
        return pid != 0
    if not wait_for(ended, timeout):
        raise AssertionError(f"process {proc.pid} never ended")
    proc.returncode = os.waitstatus_to_exitcode(statuses[0])
    return statuses[0]


def is_stopped(pid):
    """True while the process is stopped, by a signal or under a tracer."""
    with open(f"/proc/{pid}/stat") as f:
        return f.read().rsplit(")", 1)[1].split()[0] in ("T", "t")


def on_screen(text):
    """What a terminal receives for the program's text."""
    return text.replace("\n", "\r\n").encode("latin-1")


# The signals that a shell leaves at their defaults for a program it
# starts, or ignored (nohup, a background job), besides the stop request.
SHELL_SIGNALS = (signal.SIGHUP, signal.SIGINT, signal.SIGQUIT, signal.SIGTERM, signal.SIGPIPE)


# The signals whose default action ends a process: the program catches
# each, puts the terminal's mode back, keeps the earlier file and dies of
# the signal. Each row says how the suites send it: those of a terminal, a
# shell and a user, test_signals sends at a question and during a chirp
# (AT_A_QUESTION_AND_DURING_A_CHIRP); the others, test_store_faults sends
# at the first question (AT_THE_FIRST_QUESTION).
# The C library the binary is linked against: glibc, or musl (the static
# build). Each keeps the signals from the kernel's first real-time one, 32,
# up to its own SIGRTMIN for itself: no program can set them through it, and
# some (GNU make among them) start their commands with them ignored.
C_LIBRARY = os.environ.get("QUELTCFG_C_LIBRARY", "glibc")
LIBRARY_SIGRTMIN = {"glibc": 34, "musl": 35}[C_LIBRARY]
LIBRARY_SIGNALS = tuple(range(32, LIBRARY_SIGRTMIN))

EndingSignal = collections.namedtuple("EndingSignal", "signal sent")
AT_A_QUESTION_AND_DURING_A_CHIRP = "at a question and during a chirp"
AT_THE_FIRST_QUESTION = "at the first question"
ENDING_SIGNALS = [
    *(EndingSignal(sig, AT_A_QUESTION_AND_DURING_A_CHIRP)
      for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT, signal.SIGQUIT)),
    *(EndingSignal(sig, AT_THE_FIRST_QUESTION)
      for sig in (signal.SIGALRM, signal.SIGUSR1, signal.SIGUSR2, signal.SIGVTALRM,
                  signal.SIGPROF, signal.SIGXCPU, signal.SIGIO, signal.SIGPWR,
                  signal.SIGSTKFLT, signal.SIGSYS, signal.SIGTRAP, signal.SIGABRT,
                  LIBRARY_SIGRTMIN, signal.SIGRTMAX)),
]


def ending_signals(sent):
    """The ending signals that the suites send so."""
    return [row.signal for row in ENDING_SIGNALS if row.sent == sent]


# The child sets the signals the C library keeps for itself with the system
# call itself: its number, and the kernel's sigaction (handler, flags,
# restorer, mask), which is the same on both machines.
_RT_SIGACTION = {"x86_64": 13, "aarch64": 134}.get(platform.machine())
_IGNORE = 1


class _KernelSigaction(ctypes.Structure):
    _fields_ = [("handler", ctypes.c_ulong), ("flags", ctypes.c_ulong),
                ("restorer", ctypes.c_ulong), ("mask", ctypes.c_ulong)]


def _set_library_signal(sig, ignore):
    action = _KernelSigaction(_IGNORE if ignore else 0, 0, 0, 0)
    if ctypes.CDLL(None).syscall(_RT_SIGACTION, sig, ctypes.byref(action), None, 8) != 0:
        raise OSError(f"rt_sigaction({sig}) failed")


def _prepare_child(controlling, ignored, cores):
    """In the child: signals as a shell leaves them, and core files of any
    size or none."""
    for sig in SHELL_SIGNALS + (signal.SIGTSTP,):
        signal.signal(sig, signal.SIG_IGN if sig in ignored else signal.SIG_DFL)
    if _RT_SIGACTION is not None:
        for sig in LIBRARY_SIGNALS:
            _set_library_signal(sig, sig in ignored)
    core_limit = resource.RLIM_INFINITY if cores else 0
    resource.setrlimit(resource.RLIMIT_CORE, (core_limit, core_limit))
    if controlling:
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)


class PtyRun:
    """The binary on a pseudo-terminal of its own, as its controlling tty.

    controlling=False leaves it without a controlling terminal; `ignored`
    signals start out ignored (the others of SHELL_SIGNALS, SIGTSTP and
    LIBRARY_SIGNALS at their default); `stdout` replaces the terminal as output;
    `special_keys` ({index into c_cc: byte}) and `input_flags` (c_iflag
    bits) are set on the terminal before the start, and echo=False turns
    its echo off; `env` replaces the environment; `prefix` runs it under
    another command (strace); `user` runs it as that user id;
    nonblocking=True leaves the terminal's open file non-blocking, as a
    parent may; `before_start(run)` is called once the terminal is set up,
    before the program starts; `program` replaces the binary and its
    arguments (a shell that starts it); cores=True lets it leave core
    dumps of any size (none otherwise).
    """

    def __init__(self, cwd, argv=(), controlling=True, ignored=(), stdout=None,
                 special_keys=None, input_flags=0, echo=True, env=None, prefix=(), user=None,
                 nonblocking=False, before_start=None, program=None, cores=False):
        self.master, self.slave = pty.openpty()
        mode = termios.tcgetattr(self.slave)
        for index, key in (special_keys or {}).items():
            mode[6][index] = key
        mode[0] |= input_flags
        if not echo:
            mode[3] &= ~termios.ECHO
        termios.tcsetattr(self.slave, termios.TCSANOW, mode)
        self.mode_before = termios.tcgetattr(self.slave)
        os.set_blocking(self.slave, not nonblocking)
        if before_start is not None:
            before_start(self)
        command = [BINARY, *argv] if user is None else as_user(user, [binary_for_anyone(), *argv])
        command = command if program is None else program
        self.proc = subprocess.Popen(
            [*prefix, *command], cwd=cwd, stdin=self.slave,
            stdout=self.slave if stdout is None else stdout,
            stderr=self.slave, start_new_session=True, env=env,
            preexec_fn=lambda: _prepare_child(controlling, ignored, cores))
        self.screen = b""

    def hang_up(self):
        """Closes the terminal's master side, as when a terminal window goes."""
        os.close(self.master)
        self.master = None

    def is_stopped(self):
        return is_stopped(self.proc.pid)

    def wait_until(self, condition, timeout=10):
        """Waits for `condition`; fails after `timeout` seconds."""
        if not wait_for(condition, timeout):
            raise AssertionError("condition never held")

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

    def wait_status(self, timeout=10):
        """Waits for the end as wait does, and returns the wait status as
        the kernel gives it, with its core flag (os.WCOREDUMP)."""
        return wait_status(self.proc, timeout)

    def mode_now(self):
        return termios.tcgetattr(self.slave)

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        if self.master is not None:
            os.close(self.master)
        os.close(self.slave)


class ShellAtATerminal(PtyRun):
    """An interactive shell with job control on a pseudo-terminal of its own,
    as its controlling tty, where a test types what a user would. It is
    dash, which leaves the terminal's mode as a job leaves it when the job
    stops (bash puts its own back, and would hide what the job did)."""

    PROMPT = b"quelt-shell$ "

    def __init__(self, cwd):
        env = {name: value for name, value in os.environ.items() if name != "ENV"}
        env["PS1"] = self.PROMPT.decode()
        super().__init__(cwd, program=["dash", "-i"], env=env)
        self.read_until(self.PROMPT)

    def type_line(self, line, prompt=True):
        """Types a command line; with `prompt`, waits for the prompt after it."""
        start = len(self.screen)
        self.send(line.encode() + b"\n")
        if prompt:
            deadline = time.monotonic() + 10
            while not self.screen[start:].endswith(self.PROMPT):
                if not self._read(deadline - time.monotonic()):
                    raise AssertionError(f"no prompt after {line!r}: {self.screen[-200:]!r}")

    def job(self):
        """The process id of the program the shell started, once there is one."""
        self.wait_until(lambda: len(children_of(self.proc.pid)) == 1)
        return children_of(self.proc.pid)[0]

    def close(self):
        for pid in children_of(self.proc.pid):
            os.kill(pid, signal.SIGKILL)
        super().close()
