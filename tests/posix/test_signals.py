"""Every way a run at a terminal ends or pauses from outside: signals, the
terminal's quit and suspend keys, a stop, a hang-up; and the quit key at a
terminal that is not the program's controlling terminal, as under setsid.

A run that ends before the close leaves the terminal's settings exactly as
they were, the earlier QUELT.INI as it was, and dies of the signal that
ended it. (The chirp is silent here; its steps still take their time.)
"""
import contextlib
import os
import re
import resource
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time
import unittest

from tests.expected import (BORDER_Q, DEFAULT_RECORD, DISPLAY_Q, EARLIER, HEAD, RUN, SAVED,
                            TEXT_CUSTOM, BEEPER_Q, TAPE_Q, WHITE_Q)
from tests.posix.quelt import (AT_A_QUESTION_AND_DURING_A_CHIRP, BINARY, C_LIBRARY,
                               LIBRARY_SIGNALS, PtyRun, ShellAtATerminal, Workdir, ending_signals,
                               files_beside, is_stopped, on_screen, wait_for, wait_status)
from tests.posix.store_fixtures import strace
from tests.posix.test_store_faults import chattr, run_at_a_terminal
from tests.packaging.test_manual import section
from tests.posix.sound import SWEEP_FRAMES, SoundCard, is_gone

AT_THE_BORDER = HEAD + DISPLAY_Q + BEEPER_Q + TAPE_Q + BORDER_Q
# Eight rejected keys: two seconds of chirps, one after the other.
WRONG_KEYS = b"12345678"
# The terminal's own quit and suspend keys, as a new terminal has them.
QUIT_KEY = b"\x1c"  # Ctrl-\
SUSPEND_KEY = b"\x1a"  # Ctrl-Z


def signals_the_manual_leaves_as_set():
    """The signals that, as the manual says, leave the terminal as the
    program set it, where it is linked against the binary's C library: the
    numbers it gives as `32 and 33 where ... glibc` or `32 to 34 where ...
    musl`."""
    found = re.search(r"([^.]*) leave the terminal as the program set it", section("SIGNALS"))
    named = found.group(1) if found else ""
    numbers = set()
    for first, joined, last, library in re.findall(
            r"\b(\d+) (and|to) (\d+) where [^;)]*linked against (\w+)", named):
        if library == C_LIBRARY:
            numbers |= ({int(first), int(last)} if joined == "and"
                        else set(range(int(first), int(last) + 1)))
    return {getattr(signal, name) for name in re.findall(r"\bSIG[A-Z]+\b", named)} | numbers


class RunAtATerminal(unittest.TestCase):
    """A run in a pseudo-terminal of its own, with an earlier QUELT.INI."""

    def setUp(self):
        self.wd = self.enterContext(Workdir())
        self.wd.write_ini(EARLIER)

    def start(self, **options):
        run = PtyRun(self.wd.path, **options)
        self.addCleanup(run.close)
        return run

    def at_the_border(self, **options):
        run = self.start(**options)
        run.read_until(on_screen(HEAD))
        run.send(b"NTNY")
        run.read_until(on_screen(AT_THE_BORDER))
        return run

    def assert_ended_before_the_close(self, run, sig, screen):
        self.assertEqual(run.wait(), -sig)
        self.assertEqual(run.mode_now(), run.mode_before)
        self.assertEqual(self.wd.read_ini(), EARLIER)
        self.assertEqual(run.screen, on_screen(screen))


class Signals(RunAtATerminal):
    def test_signal_while_a_question_waits(self):
        for sig in ending_signals(AT_A_QUESTION_AND_DURING_A_CHIRP):
            with self.subTest(signal.Signals(sig).name):
                run = self.at_the_border()
                run.proc.send_signal(sig)
                self.assert_ended_before_the_close(run, sig, AT_THE_BORDER)

    def test_signal_during_a_chirp(self):
        # The chirps play into a sound card of the test's own: the signal is
        # sent once they are heard, and before all of them have been.
        for sig in ending_signals(AT_A_QUESTION_AND_DURING_A_CHIRP):
            with self.subTest(signal.Signals(sig).name):
                card = SoundCard(self.wd.path, os.path.join(self.wd.path, f"{sig}.raw"))
                run = self.at_the_border(env=card.environment())
                run.send(WRONG_KEYS)
                self.assertTrue(wait_for(lambda: len(card.samples()) > 0))
                run.proc.send_signal(sig)
                self.assert_ended_before_the_close(run, sig, AT_THE_BORDER)
                self.assertLess(len(card.samples()), len(WRONG_KEYS) * SWEEP_FRAMES)

    def test_signals_no_program_can_catch(self):
        # The manual names them: SIGKILL, and those the C library keeps for
        # itself. Each ends the run with the terminal still in single-key
        # mode, and the earlier file as it was.
        named = signals_the_manual_leaves_as_set()
        self.assertEqual(named, {signal.SIGKILL, *LIBRARY_SIGNALS})
        for sig in sorted(named):
            with self.subTest(sig):
                run = self.at_the_border()
                single_key_mode = run.mode_now()
                run.proc.send_signal(sig)
                self.assertEqual(run.wait(), -sig)
                self.assertEqual(run.mode_now(), single_key_mode)
                self.assertEqual(self.wd.read_ini(), EARLIER)
        # Started with them ignored, as some programs start their commands,
        # the program cannot take them back either: the run goes on.
        for sig in LIBRARY_SIGNALS:
            with self.subTest(sig, ignored=True):
                run = self.at_the_border(ignored=LIBRARY_SIGNALS)
                run.proc.send_signal(sig)
                time.sleep(0.2)
                self.assertIsNone(run.proc.poll())
                run.send(b"A")
                run.read_until(on_screen(AT_THE_BORDER + WHITE_Q))
                run.proc.send_signal(signal.SIGTERM)
                self.assert_ended_before_the_close(run, signal.SIGTERM, AT_THE_BORDER + WHITE_Q)

    def test_quit_key(self):
        # Ctrl-\ leaves without saving: at a question, and during a chirp.
        for name, keys_before, pause in (("at_a_question", b"", 0),
                                         ("during_a_chirp", WRONG_KEYS, 0.4)):
            with self.subTest(name):
                run = self.at_the_border()
                run.send(keys_before)
                time.sleep(pause)
                run.send(QUIT_KEY)
                self.assert_ended_before_the_close(run, signal.SIGQUIT, AT_THE_BORDER)

    def test_ignored_signal_stays_ignored(self):
        # As under nohup: the hang-up signal was ignored before the start.
        run = self.start(ignored=(signal.SIGHUP,))
        run.read_until(on_screen(HEAD))
        run.proc.send_signal(signal.SIGHUP)
        run.send(b"Y")
        self.assertEqual(run.wait(), 0)
        self.assertEqual(run.screen, on_screen(HEAD + SAVED))
        self.assertEqual(self.wd.read_ini(), DEFAULT_RECORD)


CORE_PATTERN = "/proc/sys/kernel/core_pattern"


def core_pattern():
    with open(CORE_PATTERN) as f:
        return f.read().strip()


def core_folder(cwd):
    """The folder where the kernel writes the core of a process in `cwd`, as
    its core pattern says; None where it pipes the core to a program or
    names the folder after the process, and only the core flag of the wait
    status tells of it."""
    pattern = core_pattern()
    folder = os.path.dirname(pattern)
    if pattern.startswith("|") or "%" in folder:
        return None
    return os.path.join(cwd, folder)


def files_in(folder):
    return set(os.listdir(folder)) if folder is not None and os.path.isdir(folder) else set()


def why_the_kernel_takes_no_core():
    """Why a plain program killed by SIGQUIT, with cores of any size allowed,
    leaves no core dump here; None where it leaves one, as the flag of its
    wait status tells."""
    folder = tempfile.mkdtemp(prefix="queltcfg-core-")
    try:
        unlimited = (resource.RLIM_INFINITY, resource.RLIM_INFINITY)
        shell = subprocess.Popen(["sh", "-c", "kill -QUIT $$"], cwd=folder,
                                 preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_CORE,
                                                                       unlimited))
        if os.WCOREDUMP(wait_status(shell)):
            return None
        return (f"the kernel takes no core dump here, not even of sh killed by SIGQUIT "
                f"({CORE_PATTERN}: {core_pattern()!r})")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


# (name, the program's controlling terminal, keys before the quit, how it
#  quits, whether it leaves a core). At its controlling terminal the quit
#  key is the terminal's SIGQUIT; at another terminal the program reads the
#  key and raises SIGQUIT itself. Keys that chirp have the sound card
#  player running when the quit comes: in the same process group, it gets
#  the terminal's SIGQUIT too.
QUITS = [
    ("quit_key_at_a_question", True, b"", "quit key", False),
    ("quit_key_during_a_chirp", True, WRONG_KEYS, "quit key", False),
    ("own_quit_key_at_a_question", False, b"", "quit key", False),
    ("own_quit_key_during_a_chirp", False, WRONG_KEYS, "quit key", False),
    ("quit_signal_from_another_process", True, b"", "kill", True),
    ("quit_signal_from_another_process_during_a_chirp", True, WRONG_KEYS, "kill", True),
]


class QuitAndCoreDumps(RunAtATerminal):
    """The quit key is a way out, not a crash: the run dies of SIGQUIT and
    no core dump is written or piped anywhere, of the program or of its
    player. A SIGQUIT sent by another process keeps its core. Where the
    core pattern pipes cores to a program, the core flag of the program's
    wait status tells; the player's, which the program reaps, is seen only
    where the cores are files."""

    def test_quit_key_leaves_no_core(self):
        why = why_the_kernel_takes_no_core()
        if why is not None:
            self.skipTest(why)
        for name, controlling, keys_before, how, core in QUITS:
            with self.subTest(name):
                card = SoundCard(self.wd.path, os.path.join(self.wd.path, f"{name}.raw"))
                run = self.at_the_border(controlling=controlling, env=card.environment(),
                                         cores=True)
                run.send(keys_before)
                if keys_before:
                    self.assertTrue(wait_for(lambda: len(card.samples()) > 0))
                folder = core_folder(self.wd.path)
                files_before = files_in(folder)
                if how == "kill":
                    run.proc.send_signal(signal.SIGQUIT)
                else:
                    run.send(QUIT_KEY)
                status = run.wait_status()
                self.assertTrue(os.WIFSIGNALED(status) and os.WTERMSIG(status) == signal.SIGQUIT,
                                status)
                cores = files_in(folder) - files_before
                for found in cores:
                    os.remove(os.path.join(folder, found))
                self.assertEqual(bool(os.WCOREDUMP(status)), core)
                if folder is not None:
                    self.assertEqual(bool(cores), core, cores)
                self.assertEqual(run.mode_now(), run.mode_before)
                self.assertEqual(self.wd.read_ini(), EARLIER)


# The calls of a traced run: the process, the call and its arguments.
TRACED_CALL = re.compile(r"^(\d+)\s+([a-z0-9_]+)\((.*)$")

# The first call of each change that a signal must give back, as strace
# shows it: the terminal's single-key mode, the sound card player's start
# (the fork), the store's new file, the lock of a write in place, and the
# first tone of a vt's speaker, as the stand-in vt of test_speaker_routes
# writes the request down.
CHANGES = {
    "mode": lambda call, args: call == "ioctl" and "TCSETS" in args,
    "tone": lambda call, args: call == "write" and '"KDMKTONE ' in args and '"KDMKTONE 0 ' not in args,
    "player": lambda call, args: call in ("clone", "clone3", "fork", "vfork"),
    "new file": lambda call, args: call == "openat" and "O_CREAT" in args and ".QUELT.INI." in args,
    "lock": lambda call, args: call == "flock",
}

# (name, at a terminal, keys, the change, the directory append-only). An
# append-only directory renames nothing: the record goes over the earlier
# file in place, under its lock, and no new file is made.
FIRST_CHANGES = [
    ("mode", True, b"Y", "mode", False),
    ("player_piped", False, b"xY", "player", False),
    ("player_at_a_terminal", True, b"xY", "player", False),
    ("new_file_piped", False, b"Y", "new file", False),
    ("new_file_at_a_terminal", True, b"Y", "new file", False),
    ("lock_piped", False, b"Y", "lock", True),
    ("lock_at_a_terminal", True, b"Y", "lock", True),
]


def traced(wd, at_a_terminal, keys, injection=None, program=BINARY, env=None):
    """A run of the program under strace -f, with the injection; returns
    (status, whether the terminal's mode came back, the traced calls as
    (process, call, arguments)). Piped, it runs in `env`."""
    injections = () if injection is None else (injection,)
    with tempfile.NamedTemporaryFile("r") as log:
        command = strace(*injections, log=log.name)
        if at_a_terminal:
            status, mode_kept, _ = run_at_a_terminal(wd, keys, command)
        else:
            status = subprocess.run(command + [program], input=keys, stdout=subprocess.DEVNULL,
                                    cwd=wd.path, env=env, timeout=30).returncode
            mode_kept = True
        calls = [match.groups() for match in map(TRACED_CALL.match, log) if match]
    return status, mode_kept, calls


def moments_around_the_handlers(calls, change):
    """Where, in the calls of an undisturbed run, a signal comes just before
    the handlers go in, just after, and at the first call of the change:
    per moment the call and which of that process's calls of that name it
    is, as strace's `when` counts them."""
    program = calls[0][0]
    own = [(call, args) for pid, call, args in calls if pid == program]
    first = next(i for i, (call, args) in enumerate(own)
                 if call == "rt_sigaction" and args.startswith("SIGHUP, {sa_handler=0x"))
    last = next(i for i, (call, args) in enumerate(own)
                if call == "rt_sigaction" and args.startswith("SIGCONT, {sa_handler=0x"))
    changed = next(i for i, (call, args) in enumerate(own) if CHANGES[change](call, args))
    assert first < last < changed, \
        f"the handlers go in at calls {first} to {last}, the change comes at {changed}"
    names = [call for call, _ in own]
    return {moment: (names[i], names[:i + 1].count(names[i]))
            for moment, i in (("before the handlers", first - 1), ("after the handlers", last),
                              ("at the change", changed))}


class SignalAsTheHandlersGoIn(unittest.TestCase):
    """The handlers go in only before the run first changes something they
    must give back. A signal just before them ends the run by its default
    action, just after them or at the change by the handler: either way the
    terminal, the earlier QUELT.INI and the directory are as they were, no
    player is left, and the run dies of the signal."""

    def test_signal_just_before_and_after(self):
        for name, at_a_terminal, keys, change, append_only in FIRST_CHANGES:
            with self.subTest(name), Workdir(EARLIER) as wd, contextlib.ExitStack() as flags:
                if append_only:
                    flags.enter_context(chattr("+a", wd.path))
                status, _, calls = traced(wd, at_a_terminal, keys)
                self.assertEqual(status, 0)
                for moment, (call, nth) in moments_around_the_handlers(calls, change).items():
                    with self.subTest(name, moment=moment, call=call, when=nth):
                        wd.write_ini(EARLIER)
                        status, mode_kept, calls = traced(
                            wd, at_a_terminal, keys, f"{call}:signal=TERM:when={nth}")
                        self.assertEqual(status, -signal.SIGTERM)
                        self.assertTrue(mode_kept)
                        self.assertEqual((wd.read_ini(), files_beside(wd)), (EARLIER, []))
                        for pid in {pid for pid, _, _ in calls} - {calls[0][0]}:
                            self.assertTrue(wait_for(lambda: is_gone(int(pid))), pid)


# Each closed output is tried this often: when the pipe closes for the
# program varies from run to run.
CLOSED_OUTPUT_ROUNDS = 5


class ClosedOutput(unittest.TestCase):
    """A closed output is an output error like any other, whether or not the
    program could tell it was closed: the run goes on to its end, and its
    status tells that the record is stored."""

    def closed_before_the_start(self, wd, keys, ignored):
        """Keys on a pipe, output into a pipe whose reader has gone already."""
        read_end, write_end = os.pipe()
        os.close(read_end)
        try:
            proc = subprocess.run([BINARY], input=keys, stdout=write_end, cwd=wd.path, timeout=30,
                                  preexec_fn=lambda: [signal.signal(s, signal.SIG_IGN)
                                                      for s in ignored])
        finally:
            os.close(write_end)
        return proc.returncode

    def closed_after_the_first_screen(self, wd, keys, ignored):
        """At a terminal, output into a pipe that its reader closes once the
        first screen is there; the keys come after, and every later screen
        meets the closed pipe."""
        read_end, write_end = os.pipe()
        run = PtyRun(wd.path, stdout=write_end, ignored=ignored)
        self.addCleanup(run.close)
        os.close(write_end)
        with os.fdopen(read_end, "rb") as screen:  # a pipe: "\n" stays as it is
            self.assertEqual(screen.read(len(HEAD)), HEAD.encode())
        run.send(keys)
        status = run.wait()
        self.assertEqual(run.mode_now(), run.mode_before)
        return status

    def test_the_run_goes_on_and_stores(self):
        # (how the output is closed, the run, SIGPIPE ignored from the start)
        cases = [(self.closed_before_the_start, RUN["default"], False),
                 (self.closed_before_the_start, RUN["default"], True),
                 (self.closed_after_the_first_screen, RUN["text"], False)]
        for close, run, sigpipe_ignored in cases:
            for earlier in (EARLIER, None):
                for round_ in range(CLOSED_OUTPUT_ROUNDS):
                    with self.subTest(close.__name__, sigpipe_ignored=sigpipe_ignored,
                                      earlier=earlier, round=round_), Workdir() as wd:
                        if earlier is not None:
                            wd.write_ini(earlier)
                        ignored = (signal.SIGPIPE,) if sigpipe_ignored else ()
                        self.assertEqual(close(wd, run.keys, ignored), 0)
                        self.assertEqual(wd.read_ini(), run.record)


# A stop sent by another process, and the terminal's suspend key. Here the
# program's group has no shell to continue it, and the system drops what
# would stop it by default.
STOPS = {"stop_signal": lambda run: run.proc.send_signal(signal.SIGTSTP),
         "suspend_key": lambda run: run.send(SUSPEND_KEY),
         "terminal_input_signal": lambda run: run.proc.send_signal(signal.SIGTTIN),
         "terminal_output_signal": lambda run: run.proc.send_signal(signal.SIGTTOU)}


class StopAndContinue(RunAtATerminal):
    def stop(self, run, how=STOPS["stop_signal"]):
        how(run)
        run.wait_until(run.is_stopped)
        self.assertEqual(run.mode_now(), run.mode_before)

    def continue_run(self, run, single_key_mode):
        run.proc.send_signal(signal.SIGCONT)
        run.wait_until(lambda: run.mode_now() != run.mode_before)
        self.assertEqual(run.mode_now(), single_key_mode)
        self.assertFalse(run.is_stopped())

    def test_question_goes_on_waiting(self):
        # (how it is stopped, keys typed before the stop, keys after the
        # continue): the question waits on, the keys after are judged without
        # an echo, and keys typed before a stop that came in a chirp are kept.
        for how, before, after in (("stop_signal", b"", b"MBC"), ("suspend_key", b"", b"MBC"),
                                   ("terminal_input_signal", b"", b"MBC"),
                                   ("terminal_output_signal", b"", b"MBC"),
                                   ("stop_signal", b"1M", b"BC")):
            with self.subTest(how, before=before):
                run = self.at_the_border()
                single_key_mode = run.mode_now()
                run.send(before)
                time.sleep(0.1)
                self.stop(run, STOPS[how])
                self.continue_run(run, single_key_mode)
                run.send(after)
                self.assertEqual(run.wait(), 0)
                self.assertEqual(run.screen, on_screen(TEXT_CUSTOM))
                self.assertEqual(self.wd.read_ini(), bytes([0, 0, 0xFF, 12, 1, 2, 0]))
                self.wd.write_ini(EARLIER)

    def test_stopped_twice_then_ended(self):
        run = self.at_the_border()
        single_key_mode = run.mode_now()
        for _ in range(2):
            self.stop(run)
            self.continue_run(run, single_key_mode)
        run.proc.send_signal(signal.SIGTERM)
        self.assert_ended_before_the_close(run, signal.SIGTERM, AT_THE_BORDER)


# What a user does at a shell with job control, step by step. After
# "queltcfg" and "fg" the run goes on in its single-key mode; after each
# other step it is stopped, and the terminal is in the shell's mode. A
# `stty` at the prompt stands for a shell that has a mode of its own there
# (a line editor): the run in the background must leave that alone.
JOB_CONTROL = [
    ("terminal_output_signal_at_a_question", ["queltcfg", "kill -TTOU", "fg"]),
    ("terminal_input_signal_at_a_question", ["queltcfg", "kill -TTIN", "fg"]),
    ("started_in_the_background", ["queltcfg &", "stty -echoctl", "bg", "fg"]),
    ("suspend_key_then_bg", ["queltcfg", "Ctrl-Z", "stty -echoctl", "bg", "fg"]),
]
GOES_ON = ("queltcfg", "fg")


class JobControl(RunAtATerminal):
    """The program started from a shell at its terminal, as a job."""

    def take_step(self, shell, step):
        if step == "queltcfg":
            shell.type_line(shlex.quote(BINARY), prompt=False)
            shell.read_until(on_screen(HEAD))
        elif step == "queltcfg &":
            shell.type_line(shlex.quote(BINARY) + " &")
        elif step.startswith("kill -"):
            os.kill(shell.job(), signal.Signals["SIG" + step[len("kill -"):]])
        elif step == "Ctrl-Z":
            shell.send(SUSPEND_KEY)
        else:
            shell.type_line(step, prompt=step != "fg")

    def test_terminal_is_given_back_while_stopped(self):
        for name, steps in JOB_CONTROL:
            with self.subTest(name):
                shell = ShellAtATerminal(self.wd.path)
                self.addCleanup(shell.close)
                shells_mode, single_key_mode = shell.mode_before, None
                for step in steps:
                    with self.subTest(name, step=step):
                        self.take_step(shell, step)
                        job = shell.job()
                        if step in GOES_ON:
                            shell.wait_until(lambda: not shell.mode_now()[3] & termios.ECHO)
                            self.assertFalse(is_stopped(job))
                            self.assertFalse(shell.mode_now()[3] & termios.ICANON)
                            single_key_mode = single_key_mode or shell.mode_now()
                            self.assertEqual(shell.mode_now(), single_key_mode)
                        else:
                            shell.wait_until(lambda: is_stopped(job))
                            shell.read_until(shell.PROMPT)
                            if step.startswith("stty"):
                                shells_mode = shell.mode_now()
                            self.assertEqual(shell.mode_now(), shells_mode)
                shell.send(b"y")
                shell.read_until(on_screen(SAVED) + shell.PROMPT)
                shell.type_line("echo status=$?")
                self.assertTrue(shell.screen.endswith(b"status=0\r\n" + shell.PROMPT))
                self.assertEqual(shell.mode_now(), shell.mode_before)
                self.assertEqual(self.wd.read_ini(), DEFAULT_RECORD)
                self.wd.write_ini(EARLIER)

    def test_ended_in_the_background(self):
        # A termination for the job stopped in the background, and the
        # continue that lets it take effect: the run ends, and leaves the
        # terminal in the shell's mode. Where the shell let its jobs set the
        # terminal from the background (SIGTTOU ignored), the run set its
        # single-key mode there, and puts back the mode it found.
        # (name, the steps before the end, whether it was let set the terminal)
        for name, steps, let_set in (
                ("stopped_at_its_start", ["queltcfg &", "stty -echoctl"], False),
                ("let_set_the_terminal", ["trap '' TTOU", "queltcfg &"], True)):
            with self.subTest(name):
                shell = ShellAtATerminal(self.wd.path)
                self.addCleanup(shell.close)
                for step in steps:
                    self.take_step(shell, step)
                job = shell.job()
                shell.wait_until(lambda: is_stopped(job))
                shells_mode = shell.mode_before if let_set else shell.mode_now()
                os.kill(job, signal.SIGTERM)
                os.kill(job, signal.SIGCONT)
                shell.wait_until(lambda: is_gone(job))
                self.assertEqual(shell.mode_now(), shells_mode)
                self.assertEqual(self.wd.read_ini(), EARLIER)

# (name, the program's controlling terminal, SIGHUP ignored from the start,
#  keys before the hang-up, status). At the controlling terminal the run ends
#  as SIGHUP ends it, whether the signal or the read's end comes first; with
#  SIGHUP ignored, or at another terminal, only the failing read tells.
HANG_UPS = [
    ("controlling", True, False, b"", -signal.SIGHUP),
    ("controlling_during_a_chirp", True, False, WRONG_KEYS, -signal.SIGHUP),
    ("controlling_hang_up_ignored", True, True, b"", 255),
    ("controlling_hang_up_ignored_during_a_chirp", True, True, WRONG_KEYS, 255),
    ("not_controlling", False, False, b"", 255),
    ("not_controlling_during_a_chirp", False, False, WRONG_KEYS, 255),
]
# Each case more than once: which of the two comes first varies from run to run.
HANG_UP_ROUNDS = 4


class HangUp(RunAtATerminal):
    def test_terminal_goes_away(self):
        for name, controlling, ignored, keys, status in HANG_UPS:
            for round_ in range(HANG_UP_ROUNDS):
                with self.subTest(name, round=round_):
                    samples = os.path.join(self.wd.path, f"{name}-{round_}.raw")
                    card = SoundCard(self.wd.path, samples)
                    run = self.at_the_border(controlling=controlling, env=card.environment(),
                                             ignored=(signal.SIGHUP,) if ignored else ())
                    run.send(keys)
                    if keys:
                        self.assertTrue(wait_for(lambda: len(card.samples()) > 0))
                    run.hang_up()
                    self.assertEqual(run.wait(), status)
                    self.assertEqual(self.wd.read_ini(), EARLIER)


# What `setsid -w` does, in a few lines of Python: the program in a session
# of its own, without a controlling terminal, and its status written to the
# file named first once it ends. The wrapper keeps the terminal as its own.
SETSID_W = """
import os, signal, sys
pid = os.fork()
if pid == 0:
    os.setsid()
    for sig in (signal.SIGINT, signal.SIGPIPE):
        signal.signal(sig, signal.SIG_DFL)
    os.execv(sys.argv[2], sys.argv[2:])
_, status = os.waitpid(pid, 0)
with open(sys.argv[1], "w") as f:
    f.write(str(os.waitstatus_to_exitcode(status)))
"""


class QuitKeyWithoutControllingTerminal(RunAtATerminal):
    """The program under setsid: the terminal's signal keys are off, and the
    program reads the quit key itself, in its turn; the suspend key is a
    plain key. The wrapper, whose terminal it is, gets no signal from them."""

    def at_the_border_under_setsid(self):
        self.status_file = os.path.join(self.wd.path, "status")
        return self.at_the_border(prefix=(sys.executable, "-c", SETSID_W, self.status_file))

    def assert_quit(self, run, screen):
        self.assertEqual(run.wait(), 0)  # the wrapper, ended by nothing but its child's end
        with open(self.status_file) as f:
            self.assertEqual(int(f.read()), -signal.SIGQUIT)
        self.assertEqual(run.mode_now(), run.mode_before)
        self.assertEqual(self.wd.read_ini(), EARLIER)
        self.assertEqual(run.screen, on_screen(screen))

    def test_quit_key(self):
        # At a question; during a chirp; after a key typed before it, which
        # is judged first; after the suspend key, a rejected key here.
        for name, keys_before, pause, screen in (
                ("at_a_question", b"", 0, AT_THE_BORDER),
                ("during_a_chirp", b"1", 0.1, AT_THE_BORDER),
                ("after_a_key_typed_before_it", b"B", 0, AT_THE_BORDER + WHITE_Q),
                ("after_the_suspend_key", SUSPEND_KEY, 0.4, AT_THE_BORDER)):
            with self.subTest(name):
                run = self.at_the_border_under_setsid()
                run.send(keys_before)
                time.sleep(pause)
                self.assertIsNone(run.proc.poll())
                run.send(QUIT_KEY)
                self.assert_quit(run, screen)


if __name__ == "__main__":
    unittest.main()
