#!/usr/bin/python3
"""QUELTCFG.COM's own work in 8088 cycles, for the benchmark's table.

Runs the image in the emulated PC of tests/dos/emulated_pc.py, which counts
every instruction executed at the 8088's cycles of tests/dos/cycles_8088.py
(Intel's 8086/8088 table, with the simplifications that module names);
DOS's and the BIOS's own time is not counted. The figures:

- one chirp step on the AT's wait: the cycles from one call of the BIOS
  wait (INT 15h, function 86h) to the next, over the 254 steps between the
  255 waits of one chirp;
- one chirp step on the XT's wait, whose BIOS lacks function 86h: the same
  less the rounds of the wait's timer reads that only find the tick not
  yet over (from its first latch of channel 0 to its last), so one round
  stays counted;
- for both, the chirp's length on a 4.77 MHz 8088 with the emulated clock
  (the AT's BIOS waits in ticks of 976 us, the XT's program on channel 0),
  from its first wait to the speaker off, set against 255 ticks: a chirp's
  own work should add at most 15 % to it, about 700 cycles a step on the
  AT;
- from a key to the next prompt: the cycles from one key read to the next,
  over the keys of the custom run but its last, whose store ends the run.

    /usr/bin/python3 bench/dos_cycles.py QUELTCFG.COM

Prints each row as "row" and its cells, and each note below the table as
"note" and its text, separated by tabs. Where Debian's python3-unicorn or
python3-capstone is missing, it prints one row that says so.
"""
import os
import statistics
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

CUSTOM_KEYS = b"NTNYAHA"
ONE_CHIRP_KEYS = b"xY"
CHIRP_WORK_SHARE = 0.15
NOT_COUNTED = ("the 286 at 6 MHz: not counted; Intel's 8086/8088 table that the count applies "
               "has no 286 timings")


def show(values):
    v = sorted(values)
    return f"{v[0]} / {statistics.median(v):g} / {v[-1]} cycles"


def verdict(ok):
    return "meets" if ok else "MISSES"


def step_row(name, pc, steps, cpu_hz, tick):
    from tests.dos.emulated_pc import CHIRP_STEPS, chirps
    chirp = chirps(pc)[0]
    floor = CHIRP_STEPS * tick
    added = (chirp.end - chirp.start) / floor - 1
    return (name, show(steps), f"{CHIRP_STEPS} x {tick * 1e6:.0f} us = {floor * 1e3:.2f} ms",
            f"+{added:.3f} at {cpu_hz / 1e6:.2f} MHz",
            f"<= +{CHIRP_WORK_SHARE} (about {CHIRP_WORK_SHARE * floor * cpu_hz / CHIRP_STEPS:.0f}"
            f" cycles a step)", verdict(added <= CHIRP_WORK_SHARE))


def rows(com):
    from tests.dos.cycles_8088 import CPU_HZ
    from tests.dos.emulated_pc import Disk, Pc
    from tests.expected import BIOS_TICK, EARLIER
    with open(com, "rb") as f:
        image = f.read()
    runs = {bios: Pc(image, ONE_CHIRP_KEYS, disk=Disk(EARLIER), bios=bios).run()
            for bios in ("AT", "XT")}
    custom = Pc(image, CUSTOM_KEYS, disk=Disk(EARLIER)).run()
    for pc in (*runs.values(), custom):
        if pc.fault is not None or pc.status != 0:
            sys.exit(f"bench: QUELTCFG.COM in the emulator: {pc.fault or pc.status}")
    at, xt = runs["AT"], runs["XT"]
    at_steps = [b - a for (a, _), (b, _) in zip(at.waits, at.waits[1:])]
    xt_steps = []
    for (a, _), (b, _) in zip(xt.waits, xt.waits[1:]):
        latches = [c for c in xt.latches if a <= c < b]
        xt_steps.append(b - a - (latches[-1] - latches[0] if latches else 0))
    keys = [b - a for a, b in zip(custom.key_reads, custom.key_reads[1:])]
    return [
        step_row("QUELTCFG.COM: one chirp step, AT's wait (8088)", at, at_steps, CPU_HZ,
                 BIOS_TICK),
        step_row("QUELTCFG.COM: one chirp step, XT's wait (8088)", xt, xt_steps, CPU_HZ,
                 BIOS_TICK),
        (f"QUELTCFG.COM: a key to the next prompt ({CUSTOM_KEYS.decode()}, 8088)", show(keys),
         "-", f"{max(keys) / CPU_HZ * 1e3:.2f} ms at most at {CPU_HZ / 1e6:.2f} MHz", "report",
         "-"),
    ]


def notes():
    from tests.dos import cycles_8088
    counted = "\n\n".join(cycles_8088.__doc__.split("\n\n")[:3])
    return counted.splitlines() + ["", NOT_COUNTED]


def main():
    try:
        import capstone  # noqa: F401
        import unicorn  # noqa: F401
    except ImportError as e:
        print("row\tQUELTCFG.COM: 8088 cycles\tnot counted\t-\t-\t-\t"
              f"needs python3-unicorn and python3-capstone ({e})")
        return
    for row in rows(sys.argv[1]):
        print("\t".join(("row",) + row))
    for note in notes():
        print(f"note\t{note}")


if __name__ == "__main__":
    main()
