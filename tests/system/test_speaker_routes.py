"""Which route serves the chirp, and what it is told, on stand-in devices.

The program under test is queltcfg built with its speaker devices replaced
by names in its current directory. Each stand-in is a pseudo-terminal: a
plain one is a terminal without a speaker; one listed in
"stand-in-consoles" acts as a virtual console that takes the speaker ioctl
and writes each request to itself as "KIOCSOUND <divisor>". The evdev
speaker stand-in receives the input events themselves.
"""
import os
import pty
import signal
import struct
import subprocess
import tty
import unittest

from tests.expected import DEFAULT_RECORD, HEAD, SAVED
from tests.system.quelt import Workdir, wait_for
from tests.system.sound import (
    SWEEP_FRAMES, SoundCard, children_of, install, is_gone, split_sweeps)

STAND_IN_PROGRAM = os.environ.get("QUELTCFG_STAND_IN_SPEAKER", "")
PLAYER = os.environ.get("QUELTCFG_SOUND", "")

PIT_CLOCK_HZ = 1193181
SWEEP_HZ = range(19, 255)
EV_SND, SND_TONE = 0x12, 0x02
INPUT_EVENT = struct.Struct("qqHHi")  # struct timeval, type, code, value

# The stand-in device names, as the program under test opens them.
DEVICES = {"own": "stand-in-tty", "evdev": "stand-in-pcspkr",
           "tty0": "stand-in-tty0", "console": "stand-in-console"}

# (name, own terminal, evdev speaker, /dev/tty0, /dev/console, sound card,
#  the route that serves). A terminal is a device without a speaker; a
#  console takes the speaker ioctl; None is no device at all.
CASES = [
    ("own_virtual_console_first", "console", "speaker", "console", "console", True, "own"),
    ("sound_card_before_the_other_routes", "terminal", "speaker", "console", "console", True,
     "sound"),
    ("evdev_speaker_without_a_card", "terminal", "speaker", "console", "console", False, "evdev"),
    ("foreground_console_next", None, None, "console", "console", False, "tty0"),
    ("system_console_last", "terminal", None, "terminal", "console", False, "console"),
    ("no_speaker_anywhere", "terminal", None, "terminal", "terminal", False, None),
]

# Ways out after one chirp: (name, keys, screen, QUELT.INI afterwards, status).
WAYS_OUT = [
    ("normal_end", b"1Y", HEAD + SAVED, DEFAULT_RECORD, 0),
    ("end_of_input", b"1", HEAD, b"", 255),  # created empty, never written
]


class StandIn:
    """One pseudo-terminal standing in for a device."""

    def __init__(self, test, kind):
        self.kind = kind
        self.master, self.slave = pty.openpty()
        tty.setraw(self.slave)  # what the program writes arrives unchanged
        os.set_blocking(self.master, False)
        test.addCleanup(os.close, self.master)
        test.addCleanup(os.close, self.slave)
        self.name = os.ttyname(self.slave)

    def received(self):
        data = b""
        while True:
            try:
                chunk = os.read(self.master, 65536)
            except BlockingIOError:
                return data
            if not chunk:
                return data
            data += chunk


def console_requests(data):
    lines = data.decode().splitlines()
    assert all(line.startswith("KIOCSOUND ") for line in lines), lines
    return [int(line.split()[1]) for line in lines]


def evdev_requests(data):
    events = [INPUT_EVENT.unpack_from(data, i) for i in range(0, len(data), INPUT_EVENT.size)]
    assert all((type_, code) == (EV_SND, SND_TONE) for _, _, type_, code, _ in events), events
    return [value for *_, value in events]


class Routes(unittest.TestCase):
    def set_up(self, devices, sound):
        """A work directory with the stand-ins, the program and a sound card."""
        wd = Workdir().__enter__()
        self.addCleanup(wd.__exit__, None, None, None)
        stand_ins = {}
        for role, kind in devices.items():
            if kind is not None:
                stand_ins[role] = StandIn(self, kind)
                os.symlink(stand_ins[role].name, os.path.join(wd.path, DEVICES[role]))
        with open(os.path.join(wd.path, "stand-in-consoles"), "w") as f:
            f.writelines(s.name + "\n" for s in stand_ins.values() if s.kind == "console")
        card = SoundCard(wd.path)
        program = install(wd.path, STAND_IN_PROGRAM, PLAYER if sound else None)
        return wd, stand_ins, card, program

    def run_case(self, devices, sound, keys):
        wd, stand_ins, card, program = self.set_up(devices, sound)
        p = subprocess.run([program], input=keys, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           cwd=wd.path, env=card.environment(), timeout=30)
        requests = {}
        for role, stand_in in stand_ins.items():
            data = stand_in.received()
            requests[role] = evdev_requests(data) if role == "evdev" else console_requests(data)
        return (p.stdout.decode("latin-1"), p.stderr, p.returncode, wd.read_ini(),
                requests, card.samples())

    def start_after_a_chirp(self, devices, sound, chirp_heard):
        """The program after one wrong key, once `chirp_heard(p, stand_ins, card)`."""
        wd, stand_ins, card, program = self.set_up(devices, sound)
        p = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, cwd=wd.path, env=card.environment())
        self.addCleanup(lambda: p.poll() is None and p.kill())
        p.stdin.write(b"1")
        p.stdin.flush()
        self.assertTrue(wait_for(lambda: chirp_heard(p, stand_ins, card)))
        return p, stand_ins, card

    def assert_one_chirp_then_off(self, requests, sweep):
        # Taken with a silencing request, then the sweep, and silent at the end.
        self.assertEqual(requests[:1 + len(sweep)], [0] + sweep)
        self.assertTrue(requests[1 + len(sweep):], "no off request after the sweep")
        self.assertEqual(set(requests[1 + len(sweep):]), {0})

    def test_routes_and_their_requests(self):
        for name, own, evdev, tty0, console, sound, serving in CASES:
            devices = {"own": own, "evdev": evdev, "tty0": tty0, "console": console}
            for way, keys, screen, ini, status in WAYS_OUT:
                with self.subTest(name, way=way):
                    out, err, rc, stored, requests, samples = self.run_case(devices, sound, keys)
                    self.assertEqual((out, err, rc, stored), (screen, b"", status, ini))
                    for role, heard in requests.items():
                        if role != serving:
                            self.assertEqual(heard, [], f"{role} was used")
                        elif role == "evdev":
                            self.assert_one_chirp_then_off(heard, list(SWEEP_HZ))
                        else:
                            self.assert_one_chirp_then_off(
                                heard, [PIT_CLOCK_HZ // hz for hz in SWEEP_HZ])
                    sweeps, rest = split_sweeps(samples)
                    self.assertEqual((len(sweeps), len(rest)), (1 if serving == "sound" else 0, 0))

    # A stand-in signal handler calls the program's stop, as its own
    # handlers do before a stop and a continue; the run then goes on.

    def test_a_stop_ends_the_sound_player_and_the_next_chirp_has_a_new_one(self):
        devices = {"own": "terminal", "evdev": None, "tty0": None, "console": None}
        p, _, card = self.start_after_a_chirp(
            devices, True, lambda p, _, card: len(card.samples()) >= SWEEP_FRAMES
            and children_of(p.pid))
        players = children_of(p.pid)
        p.send_signal(signal.SIGUSR1)
        self.assertTrue(all(wait_for(lambda: is_gone(pid)) for pid in players))
        # Only a new player can record the next chirp: it opens the file anew.
        os.remove(card.samples_path)
        out, err = p.communicate(b"2Y", timeout=30)
        self.assertEqual((out.decode("latin-1"), err, p.returncode), (HEAD + SAVED, b"", 0))
        sweeps, rest = split_sweeps(card.samples())
        self.assertEqual((len(sweeps), len(rest)), (1, 0))

    def test_a_stop_silences_the_pc_speaker(self):
        devices = {"own": "terminal", "evdev": "speaker", "tty0": None, "console": None}
        chirp = [0] + list(SWEEP_HZ) + [0]
        heard = []

        def heard_at_least(count):
            def check(p, stand_ins, card):
                heard.extend(evdev_requests(stand_ins["evdev"].received()))
                return len(heard) >= count
            return check
        p, stand_ins, _ = self.start_after_a_chirp(devices, False, heard_at_least(len(chirp)))
        p.send_signal(signal.SIGUSR1)
        self.assertTrue(wait_for(lambda: heard_at_least(len(chirp) + 1)(p, stand_ins, None)))
        self.assertEqual(heard, chirp + [0])
        p.communicate(b"Y", timeout=30)
        self.assertEqual(p.returncode, 0)

if __name__ == "__main__":
    unittest.main()
