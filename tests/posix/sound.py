"""The chirp as samples: a sound card of the test's own, and what it heard.

Each run gets an ALSA configuration whose default device turns whatever it
is given into 16-bit mono samples at a fixed rate and writes them, raw, to a
file (the file plugin on a null device), so that nothing is heard.
"""
import array
import os
import shutil

from tests.expected import BIOS_TICK, NOBODY, as_user

RATE = 48000
# A chirp's first 19 steps ask for 18 Hz or less and leave the speaker
# silent; the program waits them out before the card is given a sample, so
# the samples of each chirp are its sounding steps, 19 Hz to 254 Hz.
SWEEP_STEPS = 254 - 19 + 1
SWEEP_FRAMES = round(SWEEP_STEPS * BIOS_TICK * RATE)

CAPTURE_CONF = """\
pcm.!default {{
  type plug
  slave {{ pcm "capture" format S16_LE rate {rate} channels 1 }}
}}
pcm.capture {{
  type file
  slave.pcm {{ type null }}
  file "{samples}"
  format "raw"
}}
"""



class SoundCard:
    """An ALSA configuration in `directory` that records into a file there."""

    def __init__(self, directory, samples_path=None):
        self.samples_path = samples_path or os.path.join(directory, "samples.raw")
        self.conf = os.path.join(directory, "asound.conf")
        with open(self.conf, "w") as f:
            f.write(CAPTURE_CONF.format(rate=RATE, samples=self.samples_path))
        os.chmod(self.conf, 0o644)

    def environment(self):
        return dict(os.environ, ALSA_CONFIG_PATH=self.conf)

    def samples(self):
        """The samples heard so far; an empty array when there were none."""
        heard = array.array("h")
        if os.path.exists(self.samples_path):
            with open(self.samples_path, "rb") as f:
                heard.frombytes(f.read())
        return heard


def install(directory, binary, player=None, player_place="queltcfg-sound"):
    """Copies the program, and the player to `player_place` beside it."""
    bin_dir = os.path.join(directory, "bin")
    os.makedirs(bin_dir, exist_ok=True)
    program = os.path.join(bin_dir, "queltcfg")
    shutil.copy(binary, program)
    if player is not None:
        place = os.path.normpath(os.path.join(bin_dir, player_place))
        os.makedirs(os.path.dirname(place), exist_ok=True)
        shutil.copy(player, place)
    for root, dirs, _ in os.walk(directory):
        for d in dirs:
            os.chmod(os.path.join(root, d), 0o755)
    return program


def as_nobody_if_root(cmd):
    """Without root the PC-speaker devices are out of reach: no test beeps."""
    if os.getuid() != 0:
        return cmd
    return as_user(NOBODY, cmd)


def half_period_spans(samples):
    """(middle, length) in frames of each half period between sign changes."""
    changes = [i for i in range(1, len(samples)) if (samples[i] > 0) != (samples[i - 1] > 0)]
    return [((a + b) / 2, b - a) for a, b in zip(changes, changes[1:])]


def split_sweeps(samples):
    """The samples cut into sweep lengths, and what is left over."""
    sweeps = [samples[i:i + SWEEP_FRAMES] for i in range(0, len(samples), SWEEP_FRAMES)]
    rest = len(sweeps[-1]) % SWEEP_FRAMES if sweeps else 0
    return (sweeps[:-1], sweeps[-1]) if rest else (sweeps, samples[:0])


def pitch_line(sweep):
    """The pitch of each half period, (seconds, Hz), and the straight line
    through them as (Hz at the start, Hz per second)."""
    points = [(middle / RATE, RATE / (2 * length)) for middle, length in half_period_spans(sweep)]
    mean_t = sum(t for t, _ in points) / len(points)
    mean_f = sum(f for _, f in points) / len(points)
    slope = sum((t - mean_t) * (f - mean_f) for t, f in points) / sum(
        (t - mean_t) ** 2 for t, _ in points)
    return points, mean_f - slope * mean_t, slope


def children_of(pid):
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as f:
            return [int(p) for p in f.read().split()]
    except OSError:
        return []


def is_gone(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] in ("Z", "X")
    except OSError:
        return True


