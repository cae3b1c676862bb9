#!/usr/bin/python3
"""QUELTCFG.COM's own work in 8088 and 286 cycles, for the benchmark's table.

Runs the image in the emulated PC of tests/dos/emulated_pc.py, which counts
every instruction executed at its cycles in Intel's tables, as
tests/dos/cycles.py gives them with its simplifications; DOS's and the
BIOS's own time is not counted. The figures:

- one chirp step on the AT's wait: the cycles from one call of the BIOS
  wait (INT 15h, function 86h) to the next, over the 254 steps between the
  255 waits of one chirp; on the 8088, and on the PC/AT's own 286 at 6 MHz;
- one chirp step on the XT's wait, whose BIOS lacks function 86h: the same
  on the 8088, less the rounds of the wait's timer reads that only find the
  tick not yet over (from its first latch of channel 0 to its last), so
  that one round stays counted;
- for each, what the chirp's own work adds to its 255 ticks of 976 us: on
  the 8088 at 4.77 MHz the chirp as the emulated clock measures it (the
  AT's BIOS waits in whole ticks, the XT's program on channel 0), from its
  first wait to the speaker off; on the 286 its steps' cycles at 6 MHz. The
  target is at most 15 %, about 700 cycles a step on a 4.77 MHz 8088 with
  the AT's wait;
- from a key to the next prompt: the cycles from one key read to the next,
  over the keys of the custom run but its last, whose store ends the run.

    /usr/bin/python3 bench/dos_cycles.py QUELTCFG.COM

Prints each row as "row" and its cells, and each note below the table as
"note" and its text, separated by tabs. Where Debian's python3-unicorn or
python3-capstone is missing, or the emulator stops a run (at an
instruction an 8086 lacks, say), it prints one row that says so.
"""
import os
import statistics
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

CUSTOM_KEYS = b"NTNYAHA"
ONE_CHIRP_KEYS = b"xY"
CHIRP_WORK_SHARE = 0.15
NOT_COUNTED = ("DOS's and the BIOS's own time is not counted: a call of either takes none, "
               "and the AT's BIOS wait its whole ticks.")


def show(values):
    v = sorted(values)
    return f"{v[0]} / {statistics.median(v):g} / {v[-1]} cycles"


def verdict(ok):
    return "meets" if ok else "MISSES"


def step_row(name, steps, added, hz, tick, bios_wait=True):
    """A chirp step's row; on the BIOS's wait each step's work adds to the
    chirp, so the target is a step's cycles too."""
    from tests.dos.emulated_pc import CHIRP_STEPS
    floor = CHIRP_STEPS * tick
    per_step = CHIRP_WORK_SHARE * floor * hz / CHIRP_STEPS
    return (name, show(steps), f"{CHIRP_STEPS} x {tick * 1e6:.0f} us = {floor * 1e3:.2f} ms",
            f"+{added:.3f} at {hz / 1e6:.2f} MHz",
            f"<= +{CHIRP_WORK_SHARE}" + (f" (about {per_step:.0f} cycles a step)" if bios_wait
                                         else ""),
            verdict(added <= CHIRP_WORK_SHARE))


def measured_share(pc, tick):
    """What the first chirp's own work added to it, by the emulated clock."""
    from tests.dos.emulated_pc import CHIRP_STEPS, chirps
    chirp = chirps(pc)[0]
    return (chirp.end - chirp.start) / (CHIRP_STEPS * tick) - 1


def between(stamps, field):
    return [getattr(b, field) - getattr(a, field) for a, b in zip(stamps, stamps[1:])]


def rows(com):
    from tests.dos.cycles import AT_CPU_HZ, CPU_HZ
    from tests.dos.emulated_pc import Disk, Pc
    from tests.expected import BIOS_TICK, EARLIER
    with open(com, "rb") as f:
        image = f.read()
    at, xt = (Pc(image, ONE_CHIRP_KEYS, disk=Disk(EARLIER), bios=bios).run()
              for bios in ("AT", "XT"))
    custom = Pc(image, CUSTOM_KEYS, disk=Disk(EARLIER)).run()
    for pc in (at, xt, custom):
        if pc.fault is not None or pc.status != 0:
            return [("QUELTCFG.COM: 8088 and 286 cycles", "not counted", "-", "-", "-",
                     f"stopped in the emulator: {pc.fault or f'status {pc.status}'}")]
    xt_steps = []
    for a, b in zip(xt.waits, xt.waits[1:]):
        latches = [c for c in xt.latches if a.cycles <= c < b.cycles]
        xt_steps.append(b.cycles - a.cycles - (latches[-1] - latches[0] if latches else 0))
    on_286 = between(at.waits, "cycles_286")
    keys, keys_286 = between(custom.key_reads, "cycles"), between(custom.key_reads, "cycles_286")
    key_name = f"QUELTCFG.COM: a key to the next prompt ({CUSTOM_KEYS.decode()}"
    return [
        step_row("QUELTCFG.COM: one chirp step, AT's wait (8088)", between(at.waits, "cycles"),
                 measured_share(at, BIOS_TICK), CPU_HZ, BIOS_TICK),
        step_row("QUELTCFG.COM: one chirp step, XT's wait (8088)", xt_steps,
                 measured_share(xt, BIOS_TICK), CPU_HZ, BIOS_TICK, bios_wait=False),
        step_row("QUELTCFG.COM: one chirp step, AT's wait (286)", on_286,
                 statistics.mean(on_286) / AT_CPU_HZ / BIOS_TICK, AT_CPU_HZ, BIOS_TICK),
        (f"{key_name}, 8088)", show(keys), "-",
         f"{max(keys) / CPU_HZ * 1e3:.2f} ms at most at {CPU_HZ / 1e6:.2f} MHz", "report", "-"),
        (f"{key_name}, 286)", show(keys_286), "-",
         f"{max(keys_286) / AT_CPU_HZ * 1e3:.2f} ms at most at {AT_CPU_HZ / 1e6:.0f} MHz",
         "report", "-"),
    ]


def notes():
    from tests.dos import cycles
    return cycles.__doc__.split("\n\nAn instruction")[0].splitlines() + ["", NOT_COUNTED]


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
