"""QUELTCFG.COM on an emulated IBM PC with an 8088 (emulated_pc): whole runs
on a PC/AT's BIOS and on a PC/XT's, which has no wait of its own, on DOS 3
and on DOS 2, with every instruction run, and all the code that can run,
held to what an 8086 has and does.

The screens, files and statuses are the run table's (tests/runs.txt).
Runs under Debian's /usr/bin/python3, which has python3-unicorn and
python3-capstone.
"""
import os
import unittest

from tests.dos.dosbox import dos_screen
from tests.dos.cycles import Executed, cycles
from tests.dos.emulated_pc import CHIRP_STEPS, ORIGIN, Disk, Pc, chirps, decoder, lacking, scan
from tests.expected import BANNER, BIOS_TICK, DIRECTORY, EARLIER, REFUSAL, REFUSALS, RUN, RUNS

PROGRAM = os.environ.get("QUELTCFG_COM", "")
DOS_2 = (2, 11)

# NUL on standard input gives a 00 byte on every read and never an end, but
# it holds no keys: the run ends as the one whose keys end at once.
FROM_NUL = RUN["ended_at_once"]


def image():
    with open(PROGRAM, "rb") as f:
        return f.read()


def run(keys=b"", ini=None, program=None, **machine):
    """One run of the image (or of `program`) over `ini` on a drive that
    cuts files, or on the Disk given."""
    disk = machine.pop("disk", None) or Disk(ini)
    return Pc(program or image(), keys, disk=disk, **machine).run()


# Programs of a few bytes that end with function 4Ch (B8 00 4C CD 21).
EXIT = "B8004C CD21"


def program(code):
    return bytes.fromhex(code + EXIT)


class Case(unittest.TestCase):
    def assertRan(self, m, screen, ini, status):
        """No fault, and the screen, QUELT.INI and status wanted."""
        self.assertIsNone(m.fault)
        self.assertEqual((m.written[1], m.disk.ini, m.status), (dos_screen(screen), ini, status))
        self.assertEqual(m.written[2], b"")


class WholeRuns(Case):
    """The run table on a PC/AT, each run's every instruction an 8086's."""

    def test_redirected_keys_over_a_longer_earlier_file_and_into_none(self):
        for run_ in RUNS:
            for ini in (EARLIER, None):
                with self.subTest(run_.name, earlier=ini is not None):
                    record = ini if run_.record is None else run_.record
                    self.assertRan(run(run_.keys, ini), run_.screen, record, run_.status)

    def test_keys_typed_at_the_console(self):
        # The keyboard never runs dry: only the runs that reach their end.
        for run_ in (r for r in RUNS if r.record is not None):
            with self.subTest(run_.name):
                m = run(run_.keys, EARLIER, stdin="typed")
                self.assertRan(m, run_.screen, run_.record, run_.status)

    def test_input_from_nul_ends_at_the_first_question(self):
        for ini in (EARLIER, None):
            with self.subTest(earlier=ini is not None):
                m = run(ini=ini, stdin="nul")
                self.assertRan(m, FROM_NUL.screen, ini, FROM_NUL.status)

    def test_a_record_over_a_longer_file_on_a_drive_that_does_not_cut_it(self):
        for name in ("default", "text"):
            with self.subTest(name):
                m = run(RUN[name].keys, disk=Disk(EARLIER, cuts=False))
                self.assertRan(m, RUN[name].screen, RUN[name].record, RUN[name].status)


# How the emulated drive makes each refusal of the table.
MADE_HERE = {
    "directory_named_quelt_ini": {},
    "read_only_file": {"read_only": True},
    "unwritable_directory": {"takes_new": False},
    "file_in_an_unwritable_directory": {"takes_new": False},
    "full_disk_default_over_earlier": {"full": True},
    "full_disk_default_into_none": {"full": True},
    "full_disk_custom_over_earlier": {"full": True},
    "full_disk_custom_into_none": {"full": True},
}


class Refusals(Case):
    def test_every_row_is_made_here(self):
        self.assertEqual(set(MADE_HERE), set(REFUSAL))

    def test_each_row(self):
        for refusal in REFUSALS:
            with self.subTest(refusal.name):
                m = run(refusal.keys, disk=Disk(refusal.before, **MADE_HERE[refusal.name]))
                self.assertRan(m, refusal.screen, refusal.after, refusal.status)


class ThePcXt(Case):
    """An XT's BIOS has no INT 15h function 86h: it returns with carry set,
    and the program times each wait by the interval timer's channel 0,
    which it latches and reads and never programs (the emulated timer
    faults a run that does)."""

    CHIRPING = ["one_wrong_key", "vga_lcd", "wrong_keys"]

    def test_runs_with_chirps_end_as_on_the_at(self):
        for name in self.CHIRPING:
            with self.subTest(name):
                m = run(RUN[name].keys, EARLIER, bios="XT")
                self.assertRan(m, RUN[name].screen, RUN[name].record, RUN[name].status)
                self.assertEqual(len(m.waits), RUN[name].chirps * CHIRP_STEPS)

    def test_each_chirp_lasts_its_ticks_as_on_the_at_and_ends_silent(self):
        """Each of a chirp's 255 waits lasts a BIOS tick, as the AT's BIOS
        waits it, from one tick to the next, so that a step's own work
        adds nothing; the speaker is off after each chirp."""
        m = run(RUN["vga_lcd"].keys, EARLIER, bios="XT")
        self.assertEqual(len(chirps(m)), RUN["vga_lcd"].chirps)
        for i, chirp in enumerate(chirps(m)):
            with self.subTest(chirp=i):
                self.assertTrue(chirp.sounding_after, "the speaker not turned off")
                self.assertFalse(any(chirp.sounding_after), chirp.sounding_after)
                ticks = (chirp.end - chirp.start) / BIOS_TICK
                self.assertGreaterEqual(ticks, CHIRP_STEPS - 1)
                self.assertLessEqual(ticks, CHIRP_STEPS * (1 + ABOUT_AS_LONG))
        self.assertFalse(m.pit.sounding())

    def test_the_chirp_rises(self):
        m = run(RUN["one_wrong_key"].keys, EARLIER, bios="XT")
        counts = [count for _, count in m.pit.tones]
        self.assertTrue(counts)
        self.assertEqual(counts, sorted(counts, reverse=True))

    def test_the_timer_stops_a_program_that_programs_channel_0(self):
        cases = [
            ("B036 E643", "control word 36h, at 0102h"),      # channel 0, mode 3
            ("B000 E640", "channel 0's count written, at 0102h"),
            ("B054 E643", "control word 54h, at 0102h"),      # channel 1
            ("B0D2 E643", "control word D2h, at 0102h"),      # the 8254's read-back
            ("E440", "a read of port 40h with no count latched, at 0100h"),
            ("B000 E643 E440 E440", None),                     # latched and read
            ("B0B6 E643 B0FF E642 E642", None),                # channel 2
        ]
        for code, fault in cases:
            with self.subTest(code):
                self.assertEqual(run(program=program(code), bios="XT").fault, fault)


# How much longer than its 255 ticks an XT's chirp may be: the last step's
# own work, and the rounding of the timer's counts. A wait that counted
# each tick from its own start would add every step's work, a fifth more
# at a thousand cycles a step on a 4.77 MHz 8088.
ABOUT_AS_LONG = 0.02


class TheOldestDos(Case):
    """On DOS 2 (function 30h answers 2.11) the program calls no function
    DOS 2 lacks (the emulated DOS faults a run that does, such as one of
    5Bh): it either stores the record as on DOS 3 or stops with a message
    and leaves QUELT.INI as it was, on a drive that cuts files and on one
    that does not."""

    def test_a_stored_record_or_quelt_ini_left_alone(self):
        for name in ("default", "text"):
            for ini in (EARLIER, None):
                for cuts in (True, False):
                    with self.subTest(name, earlier=ini is not None, cuts=cuts):
                        r = RUN[name]
                        m = run(r.keys, disk=Disk(ini, cuts=cuts), version=DOS_2)
                        self.assertIsNone(m.fault)
                        screen = m.written[1] + m.written[2]
                        if m.disk.ini == r.record:
                            self.assertEqual((m.written[1], m.status),
                                             (dos_screen(r.screen), r.status))
                        else:
                            self.assertEqual((m.disk.ini, m.status), (ini, 255))
                            self.assertTrue(screen.startswith(dos_screen(BANNER)), screen)
                            self.assertGreater(len(screen), len(dos_screen(BANNER)), screen)

    def test_the_emulated_dos_2_stops_a_program_that_calls_what_it_lacks(self):
        cases = [
            ("B45B CD21", "function 5Bh, which DOS 2 lacks, at 0104h"),  # create a new file
            ("B459 CD21", "function 59h, which DOS 2 lacks, at 0104h"),  # extended error
            ("B430 CD21", None),                                          # the version
        ]
        for code, fault in cases:
            with self.subTest(code):
                self.assertEqual(run(program=program(code), version=DOS_2).fault, fault)


class WhatAnEightySixHas(Case):
    """Every instruction that can run, and every one a run executes."""

    def executed(self):
        """The offsets the runs of the AT, the XT, NUL and a refusal run."""
        runs = [run(RUN["vga_lcd"].keys, EARLIER), run(RUN["clash"].keys, bios="XT"),
                run(ini=EARLIER, stdin="nul"), run(b"Y", DIRECTORY)]
        for m in runs:
            self.assertIsNone(m.fault)
        return set().union(*(m.executed for m in runs))

    def test_all_the_code_that_can_run(self):
        self.assertEqual(scan(image(), self.executed()), [])

    def test_a_186_and_a_386_instruction_in_a_copy_of_the_image_are_caught(self):
        """Each put over the first instruction of 3 bytes or more after the
        entry that the default run executes: that run stops there, and the
        scan finds it."""
        good = run(RUN["default"].keys, EARLIER)
        at = min(a for a in good.executed if a > ORIGIN and good.decoded_size(a) >= 3)
        size = good.decoded_size(at)
        for code, what in ((bytes.fromhex("C1E002"), "shift by imm8"),    # SHL AX, 2
                           (bytes.fromhex("0FB6C0"), "0Fh opcode")):      # MOVZX AX, AL
            with self.subTest(what):
                copy = bytearray(image())
                copy[at - ORIGIN:at - ORIGIN + size] = code.ljust(size, b"\x90")
                m = run(RUN["default"].keys, EARLIER, program=bytes(copy))
                self.assertEqual(m.fault, f"{what}: {code.hex()}, at {at:04X}h")
                self.assertIn((at, what), scan(bytes(copy), good.executed))

    def test_what_an_8086_does_otherwise_stops_a_run(self):
        cases = [
            ("54", "PUSH SP: 54, at 0100h"),
            ("FFF4", "PUSH SP: fff4, at 0100h"),                  # its long form
            ("B120 D3E0", "a shift by CL = 32, at 0102h"),        # MOV CL, 32; SHL AX, CL
            ("B1FF D2C8", "a shift by CL = 255, at 0102h"),       # MOV CL, 255; ROR AL, CL
            ("B11F D3E0", None),                                  # MOV CL, 31; SHL AX, CL
        ]
        for code, fault in cases:
            with self.subTest(code):
                m = run(program=program(code))
                self.assertEqual(m.fault, fault)
                self.assertEqual(scan(program(code)) != [], fault is not None)

    def test_the_check_names_what_an_8086_lacks(self):
        cases = [
            ("6650", "operand-size prefix"),        # PUSH EAX
            ("2E678B04", "address-size prefix"),    # MOV AX, CS:[ESI]
            ("0FB7E4", "0Fh opcode"),               # MOVZX SP, SP
            ("8EE0", "MOV with FS, GS or no segment register"),  # MOV FS, AX
            ("648B07", "FS:"),                      # MOV AX, FS:[BX]
            ("60", "PUSHA"), ("61", "POPA"), ("C80400 00", "ENTER"), ("C9", "LEAVE"),
            ("6A01", "PUSH imm8"), ("680001", "PUSH imm16"), ("6BC003", "IMUL imm8"),
            ("C1E808", "shift by imm8"), ("62 07", "BOUND"), ("6C", "INSB"), ("6F", "OUTSW"),
            ("D9C0", "8087 ESC"),
            ("8ED8", None),                         # MOV DS, AX
            ("D1E0", None),                         # SHL AX, 1
            ("D3E0", None),                         # SHL AX, CL
            ("9C", None),                           # PUSHF
            ("F3A4", None),                         # REP MOVSB
            ("50", None),                           # PUSH AX
        ]
        for code, wanted in cases:
            with self.subTest(code):
                self.assertEqual(lacking(bytes.fromhex(code) + bytes(4)), wanted)



class TheCycleCount(unittest.TestCase):
    """Instructions counted as Intel gives the 8088's figures (its word
    figures, the effective address, a segment override, repetitions, a
    count in CL, a jump taken or not) and the 286's, where the count puts
    them together from the 8086's table and the rules."""

    def test_as_intel_gives_them(self):
        md = decoder()
        cases = [
            # bytes, taken, repeats, CL, next size: 8088, 286
            ("8B4606", False, 0, 0, 1, 12 + 9, 5),          # MOV AX, [BP+6]
            ("8A4606", False, 0, 0, 1, 8 + 9, 5),           # MOV AL, [BP+6]
            ("2E8B07", False, 0, 0, 1, 12 + 5 + 2, 5),      # MOV AX, CS:[BX]
            ("A10001", False, 0, 0, 1, 14, 5),              # MOV AX, [100h]
            ("FF060001", False, 0, 0, 1, 23 + 6, 7),        # INC WORD [100h]
            ("E461", False, 0, 0, 1, 10, 5),                # IN AL, 61h
            ("E642", False, 0, 0, 1, 10, 3),                # OUT 42h, AL
            ("F3A5", False, 5, 0, 1, 9 + 25 * 5, 5 + 4 * 5),  # REP MOVSW, 5 times
            ("D3E0", False, 0, 3, 1, 8 + 4 * 3, 5 + 3),     # SHL AX, CL with CL = 3
            ("E80000", True, 0, 0, 3, 23, 7 + 3),           # CALL near
            ("C3", True, 0, 0, 2, 20, 11 + 2),              # RET
            ("CD21", True, 0, 0, 2, 71, 23 + 2),            # INT 21h
            ("F7F3", False, 0, 0, 1, 162, 22),              # DIV BX, its upper bound
            ("50", False, 0, 0, 1, 15, 3),                  # PUSH AX
            ("7400", True, 0, 0, 1, 16, 7 + 1),             # JE taken
            ("7400", False, 0, 0, 1, 2 * 4, 3),             # not taken: its 2 bytes fetched
            ("89C0", False, 0, 0, 1, 2 * 4, 2),             # MOV AX, AX: its 2 bytes fetched
        ]
        for code, taken, repeats, cl, next_size, on_8088, on_286 in cases:
            with self.subTest(code, taken=taken):
                insn = next(md.disasm(bytes.fromhex(code), ORIGIN))
                self.assertEqual(cycles(insn, Executed(taken, repeats, cl, next_size)),
                                 (on_8088, on_286))


if __name__ == "__main__":
    unittest.main()
