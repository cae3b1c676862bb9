"""Which route serves the chirp, and what it is told, on stand-in devices.

The program under test is queltcfg built with its speaker devices and its
controlling terminal (/dev/tty) replaced by names in its current directory.
Each stand-in is a pseudo-terminal: a plain one is a terminal that is no
virtual console; one listed in "stand-in-vts" acts as a virtual console (a vt)
with a speaker and writes each tone request to itself, timed, as
"KDMKTONE <divisor> <milliseconds> <time>" (an open-ended tone would be
"KIOCSOUND <divisor> <time>"); one listed in "stand-in-mute-vts" is a vt
that refuses its tone. The evdev speaker stand-in receives
the input events themselves. Whether the program opens a stand-in at all is
watched with inotify.
"""
import collections
import ctypes
import os
import pty
import select
import signal
import struct
import subprocess
import termios
import time
import tty
import unittest

from tests.expected import DEFAULT_RECORD, HEAD, SAVED
from tests.posix.quelt import Workdir, is_stopped, wait_for
from tests.posix.test_signals import moments_around_the_handlers, traced
from tests.posix.sound import (
    SWEEP_FRAMES, SoundCard, children_of, install, is_gone, split_sweeps)

STAND_IN_PROGRAM = os.environ.get("QUELTCFG_STAND_IN_SPEAKER", "")
PLAYER = os.environ.get("QUELTCFG_SOUND", "")

PIT_CLOCK_HZ = 1193181
SWEEP_HZ = range(19, 255)
SWEEP_DIVISORS = [PIT_CLOCK_HZ // hz for hz in SWEEP_HZ]
# The longest a vt tone may last: what a SIGKILL or SIGSTOP can leave.
LONGEST_TONE_MS = 40
QUIT_KEY = b"\x1c"  # Ctrl-\, as a new terminal has it
EV_SND, SND_TONE = 0x12, 0x02
INPUT_EVENT = struct.Struct("qqHHi")  # struct timeval, type, code, value
IN_OPEN = 0x20

# The stand-in device names, as the program under test opens them.
DEVICES = {"own": "stand-in-tty", "evdev": "stand-in-pcspkr"}
PC_SPEAKERS = ("evdev",)
LISTS = {"vt": "stand-in-vts", "mute_vt": "stand-in-mute-vts"}

# (name, the program's own terminal, evdev speaker, sound card, the route
#  that serves). A "terminal" is a device that is no virtual console; a "vt"
#  is a virtual console with a speaker, a "mute_vt" one that refuses its
#  tone, as the kernel refuses the vt on standard input of a run without a
#  controlling terminal (under setsid) and without CAP_SYS_TTY_CONFIG; None
#  is no device at all.
CASES = [
    # At a virtual console: its own tone, else the sound card, else the PC
    # speaker's input device.
    ("own_virtual_console_first", "vt", "speaker", True, "own"),
    ("sound_card_where_the_vt_refuses_its_tone", "mute_vt", "speaker", True, "sound"),
    ("evdev_speaker_without_a_card", "mute_vt", "speaker", False, "evdev"),
    ("no_speaker_anywhere", "mute_vt", None, False, None),
    # Anywhere else the machine's PC speakers are never opened.
    ("sound_card_at_another_terminal", "terminal", "speaker", True, "sound"),
    ("silent_at_another_terminal", "terminal", "speaker", False, None),
    ("silent_without_a_terminal", None, "speaker", False, None),
]

# Ways out after one chirp: (name, keys, screen, QUELT.INI afterwards, status).
WAYS_OUT = [
    ("normal_end", b"1Y", HEAD + SAVED, DEFAULT_RECORD, 0),
    ("end_of_input", b"1", HEAD, None, 255),  # no file made before the store
]

# A request to a vt, `at` in seconds on the monotonic clock.
Request = collections.namedtuple("Request", "name divisor ms at")

_libc = ctypes.CDLL(None, use_errno=True)


class StandIn:
    """One pseudo-terminal standing in for a device, or for the terminal the
    keys come from: that one keeps a new terminal's settings, but no echo,
    and `mode_before` holds them."""

    def __init__(self, test, kind, keys=False):
        self.kind = kind
        self.master, self.slave = pty.openpty()
        if keys:
            mode = termios.tcgetattr(self.slave)
            mode[3] &= ~termios.ECHO
            termios.tcsetattr(self.slave, termios.TCSANOW, mode)
        else:
            tty.setraw(self.slave)  # what the program writes arrives unchanged
        self.mode_before = termios.tcgetattr(self.slave)
        self.pending = b""
        os.set_blocking(self.master, False)
        test.addCleanup(os.close, self.master)
        test.addCleanup(os.close, self.slave)
        self.name = os.ttyname(self.slave)
        # Opens from now on: the test's own are done.
        self.watch = _libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        test.assertGreaterEqual(self.watch, 0)
        test.addCleanup(os.close, self.watch)
        test.assertGreaterEqual(_libc.inotify_add_watch(self.watch, self.name.encode(), IN_OPEN), 0)

    def received(self, settle=0.1):
        """What came since the last call, in whole requests. What a program
        that has ended wrote may still be on its way to the master side:
        the read goes on until nothing more comes for `settle` seconds."""
        while select.select([self.master], [], [], settle)[0]:
            try:
                chunk = os.read(self.master, 65536)
            except (BlockingIOError, OSError):
                break
            if not chunk:
                break
            self.pending += chunk
        if self.kind == "speaker":
            whole = len(self.pending) - len(self.pending) % INPUT_EVENT.size
        else:
            whole = self.pending.rfind(b"\n") + 1
        data, self.pending = self.pending[:whole], self.pending[whole:]
        return data

    def was_opened(self):
        try:
            return bool(os.read(self.watch, 4096))
        except BlockingIOError:
            return False


def vt_requests(data):
    requests = []
    for line in data.decode().splitlines():
        name, *numbers = line.split()
        if name == "KDMKTONE":
            divisor, ms, at = map(int, numbers)
        else:
            assert name == "KIOCSOUND", line
            (divisor, at), ms = map(int, numbers), None
        requests.append(Request(name, divisor, ms, at / 1e9))
    return requests


def evdev_requests(data):
    events = [INPUT_EVENT.unpack_from(data, i) for i in range(0, len(data), INPUT_EVENT.size)]
    assert all((type_, code) == (EV_SND, SND_TONE) for _, _, type_, code, _ in events), events
    return [value for *_, value in events]


def is_tone(request):
    return request.divisor != 0 and request.ms != 0


class RouteTest(unittest.TestCase):
    def set_up(self, devices, sound):
        """A work directory with the stand-ins, the program and a sound card."""
        wd = self.enterContext(Workdir())
        self.wd = wd
        stand_ins = {}
        for role, kind in devices.items():
            if kind is not None:
                stand_ins[role] = StandIn(self, kind, keys=role == "keys")
                if role in DEVICES:
                    os.symlink(stand_ins[role].name, os.path.join(wd.path, DEVICES[role]))
        for kind, list_name in LISTS.items():
            with open(os.path.join(wd.path, list_name), "w") as f:
                f.writelines(s.name + "\n" for s in stand_ins.values() if s.kind == kind)
        card = SoundCard(wd.path)
        program = install(wd.path, STAND_IN_PROGRAM, PLAYER if sound else None)
        return wd, stand_ins, card, program

    def start(self, program, card, keys=None):
        """The program in a session of its own, with no controlling terminal:
        keys on a pipe, or from the stand-in `keys`."""
        p = subprocess.Popen([program], stdin=keys.slave if keys else subprocess.PIPE,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=self.wd.path,
                             env=card.environment(), start_new_session=True)

        def end():
            if p.poll() is None:
                p.kill()
            p.wait()
            for pipe in (p.stdin, p.stdout, p.stderr):
                if pipe is not None:
                    pipe.close()
        self.addCleanup(end)
        return p

    def received(self, stand_ins):
        requests = {}
        for role, stand_in in stand_ins.items():
            data = stand_in.received()
            requests[role] = evdev_requests(data) if role == "evdev" else vt_requests(data)
        return requests

    def heard_until_the_end(self, p, stand_in, heard):
        """Reads the vt's requests into `heard` until the program ends:
        a stand-in left unread fills up and takes no more."""
        while p.poll() is None:
            heard.extend(vt_requests(stand_in.received(settle=0.02)))
        heard.extend(vt_requests(stand_in.received()))
        return heard

    def assert_timed_tones_only(self, requests):
        self.assertEqual([r for r in requests if r.name != "KDMKTONE"], [])
        self.assertEqual([r for r in requests if is_tone(r) and r.ms > LONGEST_TONE_MS], [])
        # Silence is asked for as silence: no length without a tone.
        self.assertEqual([r for r in requests if (r.divisor == 0) != (r.ms == 0)], [])

    def assert_one_chirp_then_off(self, heard, sweep):
        # Taken with a silencing request, then the sweep, and silent at the end.
        self.assertEqual(heard[:1 + len(sweep)], [0] + sweep)
        self.assertTrue(heard[1 + len(sweep):], "no off request after the sweep")
        self.assertEqual(set(heard[1 + len(sweep):]), {0})

    def assert_heard(self, requests, serving):
        for role, heard in requests.items():
            if role != serving:
                self.assertEqual(heard, [], f"{role} was used")
            elif role == "evdev":
                self.assert_one_chirp_then_off(heard, list(SWEEP_HZ))
            else:
                self.assert_timed_tones_only(heard)
                self.assert_one_chirp_then_off([r.divisor for r in heard], SWEEP_DIVISORS)


class Routes(RouteTest):
    def run_case(self, devices, sound, keys):
        wd, stand_ins, card, program = self.set_up(devices, sound)
        p = subprocess.run([program], input=keys, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           cwd=wd.path, env=card.environment(), timeout=30,
                           start_new_session=True)
        opened = {role for role, s in stand_ins.items() if s.was_opened()}
        return (p.stdout.decode("latin-1"), p.stderr, p.returncode, wd.read_ini(),
                self.received(stand_ins), opened, card.samples())

    def test_routes_and_their_requests(self):
        for name, own, evdev, sound, serving in CASES:
            devices = {"own": own, "evdev": evdev}
            for way, keys, screen, ini, status in WAYS_OUT:
                with self.subTest(name, way=way):
                    out, err, rc, stored, requests, opened, samples = self.run_case(
                        devices, sound, keys)
                    self.assertEqual((out, err, rc, stored), (screen, b"", status, ini))
                    self.assert_heard(requests, serving)
                    if own not in LISTS:
                        self.assertEqual(opened & set(PC_SPEAKERS), set())
                    sweeps, rest = split_sweeps(samples)
                    self.assertEqual((len(sweeps), len(rest)), (1 if serving == "sound" else 0, 0))

    def test_keys_from_a_terminal_that_is_not_the_controlling_one(self):
        # As under setsid: no controlling terminal, the keys' terminal is
        # the program's own. A vt there sounds its own tone where it takes
        # it (for a program with CAP_SYS_TTY_CONFIG); one that refuses it,
        # as the kernel does without, leaves it to the speaker's input
        # device on a machine without a sound card; any other terminal
        # sounds none of the machine's PC speakers.
        for keys_from, serving in (("vt", "keys"), ("mute_vt", "evdev"), ("terminal", None)):
            with self.subTest(keys_from):
                devices = {"keys": keys_from, "evdev": "speaker"}
                wd, stand_ins, card, program = self.set_up(devices, False)
                keys = stand_ins["keys"]
                p = self.start(program, card, keys)
                os.write(keys.master, b"1Y")
                out, err = p.communicate(timeout=30)
                self.assertEqual((out.decode("latin-1"), err, p.returncode, wd.read_ini()),
                                 (HEAD + SAVED, b"", 0, DEFAULT_RECORD))
                self.assert_heard(self.received(stand_ins), serving)
                if serving is None:
                    self.assertEqual({r for r in PC_SPEAKERS if stand_ins[r].was_opened()}, set())


class AfterAChirp(RouteTest):
    """The program stopped, killed, silenced or quit in the middle of a chirp."""

    def start_after_a_chirp(self, devices, sound, chirp_heard):
        """The program after one wrong key, once `chirp_heard(p, stand_ins, card)`;
        the key comes from the stand-in "keys" where there is one."""
        _, stand_ins, card, program = self.set_up(devices, sound)
        keys = stand_ins.get("keys")
        p = self.start(program, card, keys)
        if keys:
            os.write(keys.master, b"1")
        else:
            p.stdin.write(b"1")
            p.stdin.flush()
        self.assertTrue(wait_for(lambda: chirp_heard(p, stand_ins, card)))
        return p, stand_ins, card

    def vt_heard_at_least(self, count, heard):
        def check(p, stand_ins, card):
            heard.extend(vt_requests(stand_ins["own"].received(settle=0)))
            return len(heard) >= count
        return check

    # A stand-in signal handler calls the program's stop, as its own
    # handlers do before a stop and a continue; the run then goes on.

    def test_a_stop_ends_the_sound_player_and_the_next_chirp_has_a_new_one(self):
        devices = {"own": "terminal", "evdev": None}
        p, _, card = self.start_after_a_chirp(
            devices, True, lambda p, _, card: len(card.samples()) >= SWEEP_FRAMES
            and children_of(p.pid))
        players = children_of(p.pid)
        p.send_signal(signal.SIGURG)
        self.assertTrue(all(wait_for(lambda: is_gone(pid)) for pid in players))
        # Only a new player can record the next chirp: it opens the file anew.
        os.remove(card.samples_path)
        out, err = p.communicate(b"2Y", timeout=30)
        self.assertEqual((out.decode("latin-1"), err, p.returncode), (HEAD + SAVED, b"", 0))
        sweeps, rest = split_sweeps(card.samples())
        self.assertEqual((len(sweeps), len(rest)), (1, 0))

    def test_a_stop_silences_the_pc_speaker(self):
        devices = {"own": "mute_vt", "evdev": "speaker"}
        chirp = [0] + list(SWEEP_HZ) + [0]
        heard = []

        def heard_at_least(count):
            def check(p, stand_ins, card):
                heard.extend(evdev_requests(stand_ins["evdev"].received(settle=0)))
                return len(heard) >= count
            return check
        p, stand_ins, _ = self.start_after_a_chirp(devices, False, heard_at_least(len(chirp)))
        p.send_signal(signal.SIGURG)
        self.assertTrue(wait_for(lambda: heard_at_least(len(chirp) + 1)(p, stand_ins, None)))
        self.assertEqual(heard, chirp + [0])
        p.communicate(b"Y", timeout=30)
        self.assertEqual(p.returncode, 0)

    def test_a_kill_mid_chirp_leaves_at_most_one_short_tone(self):
        devices = {"own": "vt", "evdev": None}
        heard = []
        p, stand_ins, _ = self.start_after_a_chirp(
            devices, False, self.vt_heard_at_least(1 + len(SWEEP_DIVISORS) // 4, heard))
        p.kill()
        p.wait(timeout=10)
        killed_at = time.monotonic()
        heard.extend(vt_requests(stand_ins["own"].received()))
        self.assert_timed_tones_only(heard)
        # Killed while a tone sounded, before the sweep's end: that last
        # tone ends by itself, at most its length after it was asked for.
        self.assertLess(len(heard), 1 + len(SWEEP_DIVISORS))
        self.assertTrue(is_tone(heard[-1]), heard[-1])
        self.assertLessEqual(heard[-1].at, killed_at)

    def test_a_stop_signal_mid_chirp_leaves_at_most_one_short_tone(self):
        # SIGSTOP, which the program cannot catch: the tone sounding ends by
        # itself, and once continued, the chirp goes on to its end.
        devices = {"own": "vt", "evdev": None}
        heard = []
        p, stand_ins, _ = self.start_after_a_chirp(
            devices, False, self.vt_heard_at_least(1 + len(SWEEP_DIVISORS) // 4, heard))
        p.send_signal(signal.SIGSTOP)
        self.assertTrue(wait_for(lambda: is_stopped(p.pid)))
        stopped_at = time.monotonic()
        time.sleep(0.3)
        heard.extend(vt_requests(stand_ins["own"].received()))
        before_the_stop = list(heard)
        self.assertLess(len(before_the_stop), 1 + len(SWEEP_DIVISORS))
        self.assertTrue(is_tone(before_the_stop[-1]), before_the_stop[-1])
        self.assertLessEqual(before_the_stop[-1].at, stopped_at)
        p.send_signal(signal.SIGCONT)
        out, err = p.communicate(b"Y", timeout=30)
        self.assertEqual((out.decode("latin-1"), err, p.returncode), (HEAD + SAVED, b"", 0))
        heard.extend(vt_requests(stand_ins["own"].received()))
        self.assert_timed_tones_only(heard)
        self.assert_one_chirp_then_off([r.divisor for r in heard], SWEEP_DIVISORS)
        self.assertGreater(heard[len(before_the_stop)].at, stopped_at + 0.25)

    # At a terminal that is not the controlling one, with the speaker of a
    # virtual console: the program reads the quit key itself.

    def quit_devices(self):
        return {"own": "vt", "keys": "terminal", "evdev": None}

    def in_single_key_mode(self, keys):
        """Once the program has the terminal: a quit key before that would
        have been taken by the terminal itself."""
        self.assertTrue(wait_for(lambda: termios.tcgetattr(keys.slave) != keys.mode_before))

    def assert_quit(self, p, stand_ins):
        p.wait(timeout=10)
        self.assertEqual(p.returncode, -signal.SIGQUIT)
        self.assertIsNone(self.wd.read_ini())
        keys = stand_ins["keys"]
        self.assertEqual(termios.tcgetattr(keys.slave), keys.mode_before)

    def test_quit_key_mid_chirp_ends_the_run_at_once(self):
        heard = []
        p, stand_ins, _ = self.start_after_a_chirp(
            self.quit_devices(), False,
            self.vt_heard_at_least(1 + len(SWEEP_DIVISORS) // 4, heard))
        os.write(stand_ins["keys"].master, QUIT_KEY)
        self.heard_until_the_end(p, stand_ins["own"], heard)
        self.assert_quit(p, stand_ins)
        # The chirp is cut short: not every tone of the sweep was asked for,
        # and the last request silences the speaker.
        self.assert_timed_tones_only(heard)
        self.assertLess(len(heard), 1 + len(SWEEP_DIVISORS))
        self.assertEqual(heard[-1].divisor, 0)

    def test_quit_key_comes_after_the_keys_typed_before_it(self):
        # Four wrong keys and the quit key at once: three whole chirps, and
        # the fourth is cut short when it begins, at the quit key's turn.
        wd, stand_ins, card, program = self.set_up(self.quit_devices(), False)
        keys = stand_ins["keys"]
        p = self.start(program, card, keys)
        self.in_single_key_mode(keys)
        os.write(keys.master, b"1234" + QUIT_KEY)
        heard = self.heard_until_the_end(p, stand_ins["own"], [])
        self.assert_quit(p, stand_ins)
        self.assertEqual(p.stdout.read().decode("latin-1"), HEAD)
        self.assert_timed_tones_only(heard)
        self.assertEqual([r.divisor for r in heard], [0] + (SWEEP_DIVISORS + [0]) * 3 + [0])



class SignalAsTheFirstToneBegins(RouteTest):
    """A piped run at its own vt goes without handlers until its first
    tone: a signal just before they go in, just after, or at that tone
    leaves the speaker silent, and no file made."""

    def test_signal_just_before_and_after_the_handlers(self):
        wd, stand_ins, card, program = self.set_up({"own": "vt", "evdev": None}, False)
        vt = stand_ins["own"]
        status, _, calls = traced(wd, False, b"1Y", program=program, env=card.environment())
        self.assertEqual(status, 0)
        vt.received()
        for moment, (call, nth) in moments_around_the_handlers(calls, "tone").items():
            with self.subTest(moment=moment, call=call, when=nth):
                if os.path.exists(wd.ini):
                    os.remove(wd.ini)
                status, _, _ = traced(wd, False, b"1Y", f"{call}:signal=TERM:when={nth}",
                                      program=program, env=card.environment())
                self.assertEqual(status, -signal.SIGTERM)
                heard = vt_requests(vt.received())
                self.assertTrue(heard, "the vt was never taken")
                self.assertEqual(heard[-1].divisor, 0, heard[-3:])
                self.assertIsNone(wd.read_ini())

if __name__ == "__main__":
    unittest.main()
