"""An IBM PC with an 8088 and a small DOS, emulated, for QUELTCFG.COM.

The processor is unicorn's, which is a later x86 run in 16-bit real mode;
it stands in for an 8088 by failing the run at the first instruction that
an 8086 lacks or carries out differently, each decoded by capstone, and by
making PUSHF store FLAGS bits 12-15 set, as an 8086 does. Each instruction
is counted at its 8088 cycles and its 286 cycles (cycles.py), and the
8088's cycles are the machine's clock: at 4.77 MHz, with the interval
timer at a quarter of it.

The rest of the machine is played here:
- the interval timer (Pit): channel 0 as the BIOS runs it, for a program
  to latch and read; channel 2 and port 61h, the speaker;
- the BIOS's interrupt 15h: on a PC/AT its function 86h waits in ticks of
  the real-time clock, which advance the clock; on a PC/XT it has no such
  function and returns with carry set at once;
- DOS's interrupt 21h (Dos): its version, standard input (keys typed at
  the console, a redirected file, or NUL), standard output and error, and
  one drive (Disk) that holds QUELT.INI or not. DOS's and the BIOS's own
  time is not counted: a call takes none.

Whatever else the program does (another interrupt, a DOS function not
played, a port not modelled, channel 0 programmed) is a fault that stops
the run. Runs under Debian's /usr/bin/python3, which has python3-unicorn
and python3-capstone.
"""
import collections
import math

import capstone
from unicorn import (UC_ARCH_X86, UC_HOOK_CODE, UC_HOOK_INSN, UC_HOOK_INTR, UC_MODE_16, Uc,
                     UcError)
from unicorn.x86_const import (UC_X86_INS_IN, UC_X86_INS_OUT, UC_X86_REG_AX, UC_X86_REG_BX,
                               UC_X86_REG_CS, UC_X86_REG_CX, UC_X86_REG_DS, UC_X86_REG_DX,
                               UC_X86_REG_EFLAGS, UC_X86_REG_ES, UC_X86_REG_IP, UC_X86_REG_SP,
                               UC_X86_REG_SS)

from tests.dos.cycles import CPU_HZ, CYCLES_PER_TIMER_CLOCK, PREFIXES, Executed, cycles
from tests.expected import BIOS_TICK, DIRECTORY

SEGMENT = 0x1000
ORIGIN = 0x100
# A run that never ends stops here: a few times what the table's run with
# six chirps takes on an XT, whose waits are the program's own loops
# (about 560,000 instructions).
INSTRUCTION_LIMIT = 2_000_000
CARRY = 0x0001

# What a 386 brought: operand- and address-size prefixes, FS and GS, the
# 0Fh opcodes; ARPL (63h) is not in real mode before it either. What a 186
# brought. And the 8087's ESC opcodes, which no 8086 alone carries out.
NOT_ON_286 = {0x0F: "0Fh opcode", 0x63: "ARPL", 0x64: "FS:", 0x65: "GS:",
              0x66: "operand-size prefix", 0x67: "address-size prefix", 0xF1: "INT1"}
NOT_ON_8086 = {**NOT_ON_286, **{
    0x60: "PUSHA", 0x61: "POPA", 0x62: "BOUND", 0x68: "PUSH imm16", 0x69: "IMUL imm16",
    0x6A: "PUSH imm8", 0x6B: "IMUL imm8", 0x6C: "INSB", 0x6D: "INSW", 0x6E: "OUTSB",
    0x6F: "OUTSW", 0xC0: "shift by imm8", 0xC1: "shift by imm8", 0xC8: "ENTER", 0xC9: "LEAVE"},
    **{op: "8087 ESC" for op in range(0xD8, 0xE0)}}
SHIFT_BY_CL = (0xD2, 0xD3)
# A shift or rotate by CL: an 8086 shifts by all of CL, a later processor
# by CL modulo 32.
LARGEST_SAME_COUNT = 31


def lacking(code):
    """What in the instruction at the start of `code` an 8086 lacks, or
    does differently from later processors whatever its registers hold;
    None where nothing."""
    i = 0
    while code[i] not in NOT_ON_8086 and code[i] in PREFIXES:
        i += 1
    op = code[i]
    if op in NOT_ON_8086:
        return NOT_ON_8086[op]
    modrm_reg = (code[i + 1] >> 3) & 7
    # MOV to or from a segment register: ES, CS, SS and DS are 0 to 3.
    if op in (0x8C, 0x8E) and modrm_reg > 3:
        return "MOV with FS, GS or no segment register"
    # An 8086 pushes SP as it is after the push, a later processor as before.
    if op == 0x54 or op == 0xFF and code[i + 1] == 0xF4:
        return "PUSH SP"
    return None


def shift_count_differs(code, cl):
    """Whether the instruction is a shift or rotate by CL that an 8086 and a
    later processor carry out differently for this CL."""
    i = 0
    while code[i] in PREFIXES:
        i += 1
    return code[i] in SHIFT_BY_CL and cl > LARGEST_SAME_COUNT


def decoder():
    md = capstone.Cs(capstone.CS_ARCH_X86, capstone.CS_MODE_16)
    md.detail = True
    return md


class Pit:
    """The interval timer as a PC's BIOS leaves it, and the speaker.

    Channel 0 runs in mode 3 (the BIOS's control word 36h) from a count of
    65536: each timer clock takes 2 off the count, which starts again at
    the top every 32768 clocks. A program may latch it (control word 00h
    to port 43h) and read the latched count from port 40h, low byte then
    high. Channel 2 sounds the speaker where port 61h's bits 0 and 1 are
    both set; its count comes as two bytes to port 42h after the control
    word B6h. Anything else sent to the timer is a fault: a program must
    not reprogram channel 0, which keeps DOS's time of day, nor touch
    channel 1, which refreshes the memory; an XT's 8253 has no read-back.
    """

    TOP = 65536
    SQUARE_WAVE_ON_CHANNEL_2 = 0xB6
    SPEAKER_BITS = 0x03

    def __init__(self, clock):
        self.clock = clock  # the timer clocks so far, a function
        self.latched = []
        self.port_61 = 0x30  # as a BIOS leaves it: the speaker off
        self.channel_2_bytes = []
        self.tones = []  # (seconds, channel 2's count) as each count is set
        self.speaker = []  # (seconds, whether it sounds) at each write of port 61h
        self.fault = None

    def channel_0(self):
        return (self.TOP - 2 * (self.clock() % (self.TOP // 2))) % self.TOP

    def sounding(self):
        return self.port_61 & self.SPEAKER_BITS == self.SPEAKER_BITS

    def read(self, port):
        if port == 0x40 and self.latched:
            return self.latched.pop(0)
        if port == 0x61:
            return self.port_61
        self.fault = f"a read of port {port:02X}h" + (" with no count latched" if port == 0x40
                                                      else "")
        return 0xFF

    def write(self, port, value, seconds):
        if port == 0x43 and value & 0xF0 == 0x00:
            count = self.channel_0()
            self.latched = [count & 0xFF, count >> 8]
        elif port == 0x43 and value == self.SQUARE_WAVE_ON_CHANNEL_2:
            self.channel_2_bytes = []
        elif port == 0x42:
            self.channel_2_bytes.append(value)
            if len(self.channel_2_bytes) == 2:
                low, high = self.channel_2_bytes
                self.tones.append((seconds, low | high << 8))
                self.channel_2_bytes = []
        elif port == 0x61:
            self.port_61 = value
            self.speaker.append((seconds, self.sounding()))
        else:
            what = {0x40: "channel 0's count", 0x41: "channel 1's count"}.get(port)
            self.fault = (f"{what} written" if what is not None else
                          f"control word {value:02X}h" if port == 0x43 else
                          f"a write of port {port:02X}h")


# What function 4300h reports of a name, and DOS's error codes.
READ_ONLY, DIRECTORY_ATTRIBUTE, ARCHIVE = 0x01, 0x10, 0x20
FILE_NOT_FOUND, ACCESS_DENIED, INVALID_HANDLE, FILE_EXISTS = 2, 5, 6, 80
CLUSTER = 512
FREE_CLUSTERS = 100


class Disk:
    """The current drive's folder, with QUELT.INI in it or not.

    `ini` is the file's bytes, None where there is none, or DIRECTORY;
    `read_only` sets that attribute on it; where the folder `takes_new`
    not, no name can be made or removed in it (a folder the user may not
    write, on a network drive); a `full` drive has no free cluster, so a
    file grows no further than the clusters it has; a drive that `cuts`
    ends a file where a write of no bytes leaves it, as DOS does."""

    def __init__(self, ini=None, read_only=False, takes_new=True, full=False, cuts=True):
        self.ini, self.takes_new, self.full, self.cuts = ini, takes_new, full, cuts
        self.attributes = (DIRECTORY_ATTRIBUTE if ini == DIRECTORY else
                           ARCHIVE | (READ_ONLY if read_only else 0))

    def room(self):
        """The bytes the file may hold."""
        if not self.full:
            return 1 << 32
        return -(-len(self.ini) // CLUSTER) * CLUSTER


# What IOCTL 4400h tells of standard input: the console, NUL, or a file on
# drive C.
CONSOLE, NUL, FILE_ON_C = 0x0081, 0x0084, 0x0002
STDIN, STDOUT, STDERR = 0, 1, 2
FIRST_FILE_HANDLE = 5
# The functions of DOS 2.0 run from 00h to 57h; DOS 3.0 added 58h to 62h.
LAST_FUNCTION = {2: 0x57, 3: 0x62}
INI_NAME = b"QUELT.INI"


class Dos:
    """DOS's interrupt 21h as the program uses it.

    `version` is (major, minor); `stdin` is "typed" (keys at the console,
    read with function 07h: the keyboard never runs dry, so a run that asks
    for more keys is a fault), "redirected" (a file, read with 3Fh, which
    reports its end) or "nul" (each read gives a 00 byte and never an
    end, as DOSBox's and FreeDOS's NUL do). A function the version lacks is
    answered as DOS 2 answers one, AL = 0 and the flags as they were, and is
    a fault."""

    def __init__(self, machine, keys, stdin, disk, version):
        self.m, self.keys, self.stdin = machine, keys, stdin
        self.disk, self.version = disk, version
        self.written = {STDOUT: b"", STDERR: b""}
        self.files = {}  # handle: position
        self.functions = []
        self.status = None

    def call(self, uc):
        ax, bx, cx, dx = (uc.reg_read(r) for r in (UC_X86_REG_AX, UC_X86_REG_BX,
                                                   UC_X86_REG_CX, UC_X86_REG_DX))
        function, al = ax >> 8, ax & 0xFF
        self.functions.append(function)
        if function > LAST_FUNCTION[self.version[0]]:
            uc.reg_write(UC_X86_REG_AX, ax & 0xFF00)
            return self.m.stop(f"function {function:02X}h, which DOS {self.version[0]} lacks")
        handler = getattr(self, f"function_{function:02X}", None)
        if handler is None:
            return self.m.stop(f"INT 21h function {function:02X}h, AX={ax:04X}h")
        result = handler(uc, al, bx, cx, dx)
        if result is not None:  # an error code
            uc.reg_write(UC_X86_REG_AX, result)
        self.m.set_carry(result is not None)

    def name(self, uc, dx):
        name = bytes(uc.mem_read(self.m.linear(dx), 64)).split(b"\0")[0]
        if name.upper() != INI_NAME:
            self.m.stop(f"a file named {name!r}")
        return name

    def function_30(self, uc, al, bx, cx, dx):
        major, minor = self.version
        uc.reg_write(UC_X86_REG_AX, minor << 8 | major)
        uc.reg_write(UC_X86_REG_BX, 0)
        uc.reg_write(UC_X86_REG_CX, 0)

    def function_4C(self, uc, al, bx, cx, dx):
        self.status = al
        uc.emu_stop()

    def function_07(self, uc, al, bx, cx, dx):
        self.m.key_read()
        if self.stdin != "typed":
            return self.m.stop("function 07h on standard input that is not the console")
        if not self.keys:
            return self.m.stop("a key asked for after the last key typed")
        uc.reg_write(UC_X86_REG_AX, 0x0700 | self.keys[0])
        self.keys = self.keys[1:]

    def function_44(self, uc, al, bx, cx, dx):
        if al != 0:
            return self.m.stop(f"IOCTL function {al:02X}h")
        if bx == STDIN:
            uc.reg_write(UC_X86_REG_DX, {"typed": CONSOLE, "nul": NUL,
                                         "redirected": FILE_ON_C}[self.stdin])
        elif bx in (STDOUT, STDERR) or bx in self.files:
            uc.reg_write(UC_X86_REG_DX, FILE_ON_C)
        else:
            return INVALID_HANDLE

    def function_3F(self, uc, al, bx, cx, dx):
        if bx == STDIN:
            self.m.key_read()
            if self.stdin == "typed":
                return self.m.stop("function 3Fh on the console")
            data = b"\0" if self.stdin == "nul" else self.keys[:cx]
            if self.stdin == "redirected":
                self.keys = self.keys[len(data):]
        elif bx in self.files:
            position = self.files[bx]
            data = self.disk.ini[position:position + cx]
            self.files[bx] += len(data)
        else:
            return INVALID_HANDLE
        uc.mem_write(self.m.linear(dx), data)
        uc.reg_write(UC_X86_REG_AX, len(data))

    def function_40(self, uc, al, bx, cx, dx):
        data = bytes(uc.mem_read(self.m.linear(dx), cx))
        if bx in self.written:
            self.written[bx] += data
        elif bx in self.files:
            disk, position = self.disk, self.files[bx]
            if cx == 0:
                if disk.cuts:
                    disk.ini = disk.ini[:position]
            else:
                data = data[:max(0, disk.room() - position)]
                disk.ini = disk.ini[:position].ljust(position, b"\0") + data + \
                    disk.ini[position + len(data):]
                self.files[bx] += len(data)
        else:
            return INVALID_HANDLE
        uc.reg_write(UC_X86_REG_AX, len(data))

    def function_42(self, uc, al, bx, cx, dx):
        if bx not in self.files or al > 2:
            return INVALID_HANDLE
        offset = (cx << 16 | dx) - ((1 << 32) if cx & 0x8000 else 0)
        start = (0, self.files[bx], len(self.disk.ini))[al]
        self.files[bx] = start + offset
        uc.reg_write(UC_X86_REG_AX, self.files[bx] & 0xFFFF)
        uc.reg_write(UC_X86_REG_DX, self.files[bx] >> 16)

    def open_handle(self, uc):
        handle = FIRST_FILE_HANDLE + len(self.files)
        while handle in self.files:
            handle += 1
        self.files[handle] = 0
        uc.reg_write(UC_X86_REG_AX, handle)

    def function_3D(self, uc, al, bx, cx, dx):
        self.name(uc, dx)
        disk = self.disk
        if disk.ini is None:
            return FILE_NOT_FOUND
        if disk.ini == DIRECTORY or (al & 3) != 0 and disk.attributes & READ_ONLY:
            return ACCESS_DENIED
        self.open_handle(uc)

    def create(self, uc, cx, only_new):
        disk = self.disk
        if disk.ini == DIRECTORY or disk.ini is not None and disk.attributes & READ_ONLY:
            return ACCESS_DENIED
        if disk.ini is not None and only_new:
            return FILE_EXISTS
        if disk.ini is None and not disk.takes_new:
            return ACCESS_DENIED
        disk.ini, disk.attributes = b"", cx | ARCHIVE
        self.open_handle(uc)

    def function_3C(self, uc, al, bx, cx, dx):
        self.name(uc, dx)
        return self.create(uc, cx, only_new=False)

    def function_5B(self, uc, al, bx, cx, dx):
        self.name(uc, dx)
        return self.create(uc, cx, only_new=True)

    def function_3E(self, uc, al, bx, cx, dx):
        if bx not in self.files:
            return INVALID_HANDLE
        del self.files[bx]

    def function_41(self, uc, al, bx, cx, dx):
        self.name(uc, dx)
        disk = self.disk
        if disk.ini is None:
            return FILE_NOT_FOUND
        if disk.ini == DIRECTORY or disk.attributes & READ_ONLY or not disk.takes_new:
            return ACCESS_DENIED
        disk.ini = None

    def function_43(self, uc, al, bx, cx, dx):
        self.name(uc, dx)
        if self.disk.ini is None:
            return FILE_NOT_FOUND
        if al == 0:
            uc.reg_write(UC_X86_REG_CX, self.disk.attributes)
        elif al == 1 and self.disk.ini != DIRECTORY:
            self.disk.attributes = cx
        else:
            return ACCESS_DENIED

    def function_36(self, uc, al, bx, cx, dx):
        if dx & 0xFF != 0:
            return self.m.stop(f"free space of drive {dx & 0xFF}")
        uc.reg_write(UC_X86_REG_AX, 1)
        uc.reg_write(UC_X86_REG_BX, 0 if self.disk.full else FREE_CLUSTERS)
        uc.reg_write(UC_X86_REG_CX, CLUSTER)
        uc.reg_write(UC_X86_REG_DX, 720)


# One executed instruction as the cycle count keeps it until the next
# one shows whether it jumped and what its repetitions left in CX.
Pending = collections.namedtuple("Pending", "insn address cx count_in_cl")
# The counts so far, at a call of the BIOS or DOS: the program's 8088
# cycles, its 286 cycles, and the machine's seconds.
Stamp = collections.namedtuple("Stamp", "cycles cycles_286 seconds")


class Pc:
    """One run of an image on the emulated PC. `bios` is "AT" or "XT";
    `keys` are the bytes standard input gives, as `stdin` says (see Dos);
    `disk` the current drive; `version` DOS's.

    After run(): `fault` is the first fault or None; `written`, `status`
    and `disk` as the run left them; `cycles` the program's 8088 cycles
    and `cycles_286` its 286 cycles; `waits` the Stamp of each wait the
    BIOS was asked for, `key_reads` that of each read of a key; `pit` the
    timer with its tones and speaker writes, `latches` the 8088 cycles at
    each latch of its channel 0; `executed` every offset run."""

    def __init__(self, image, keys=b"", stdin="redirected", disk=None, bios="AT",
                 version=(3, 30)):
        self.bios = bios
        self.dos = Dos(self, keys, stdin, disk if disk is not None else Disk(), version)
        self.fault = None
        self.cycles = self.cycles_286 = 0
        self.bios_cycles = 0  # the time the BIOS waited
        self.waits, self.key_reads, self.latches = [], [], []
        self.pit = Pit(lambda: (self.cycles + self.bios_cycles) // CYCLES_PER_TIMER_CLOCK)
        self.executed = set()
        self.md = decoder()
        self.decoded = {}
        self.pending = None
        self.pushed_flags = False
        self.uc = uc = Uc(UC_ARCH_X86, UC_MODE_16)
        uc.mem_map(0, 0x100000)
        uc.mem_write(self.linear(0), b"\xCD\x20")  # INT 20h at PSP:0, as DOS leaves it
        uc.mem_write(self.linear(0x80), b"\x00\x0D")  # an empty command tail
        uc.mem_write(self.linear(ORIGIN), image)
        for reg in (UC_X86_REG_CS, UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_SS):
            uc.reg_write(reg, SEGMENT)
        uc.reg_write(UC_X86_REG_SP, 0xFFFE)
        uc.reg_write(UC_X86_REG_IP, ORIGIN)
        uc.hook_add(UC_HOOK_INTR, self.interrupt)
        uc.hook_add(UC_HOOK_CODE, self.instruction)
        uc.hook_add(UC_HOOK_INSN, self.port_in, None, 1, 0, UC_X86_INS_IN)
        uc.hook_add(UC_HOOK_INSN, self.port_out, None, 1, 0, UC_X86_INS_OUT)

    @property
    def written(self):
        return self.dos.written

    @property
    def status(self):
        return self.dos.status

    @property
    def disk(self):
        return self.dos.disk

    @staticmethod
    def linear(offset):
        return SEGMENT * 16 + offset

    def seconds(self):
        """The machine's time: the program's cycles and the BIOS's waits."""
        return (self.cycles + self.bios_cycles) / CPU_HZ

    def stop(self, fault):
        if self.fault is None:
            self.fault = f"{fault}, at {self.uc.reg_read(UC_X86_REG_IP):04X}h"
        self.uc.emu_stop()

    def set_carry(self, carry):
        flags = self.uc.reg_read(UC_X86_REG_EFLAGS)
        self.uc.reg_write(UC_X86_REG_EFLAGS, flags | CARRY if carry else flags & ~CARRY)

    def stamp(self):
        return Stamp(self.cycles, self.cycles_286, self.seconds())

    def key_read(self):
        self.key_reads.append(self.stamp())

    def decode(self, address):
        if address not in self.decoded:
            code = bytes(self.uc.mem_read(address, 16))
            insn = next(self.md.disasm(code, address - self.linear(0)), None)
            self.decoded[address] = (insn, code, lacking(code))
        return self.decoded[address]

    def decoded_size(self, offset):
        """The length of the instruction the run executed at `offset`."""
        return self.decoded[self.linear(offset)][0].size

    def settle(self, next_address, next_size):
        """Counts the pending instruction, now that the next is known."""
        p = self.pending
        if p is None:
            return
        insn = p.insn
        repeats = 0
        if insn.mnemonic.startswith("rep"):
            repeats = p.cx - self.uc.reg_read(UC_X86_REG_CX)
        run = Executed(next_address != p.address + insn.size, repeats, p.count_in_cl, next_size)
        on_8088, on_286 = cycles(insn, run)
        self.cycles += on_8088
        self.cycles_286 += on_286
        self.pending = None

    def instruction(self, uc, address, size, _):
        insn, code, missing = self.decode(address)
        self.settle(address, 0 if insn is None else insn.size)
        if self.pushed_flags:
            # The word PUSHF just stored, as an 8086 stores it.
            self.pushed_flags = False
            sp = self.linear(uc.reg_read(UC_X86_REG_SP))
            flags = int.from_bytes(uc.mem_read(sp, 2), "little")
            uc.mem_write(sp, (flags | 0xF000).to_bytes(2, "little"))
        self.executed.add(address - self.linear(0))
        if insn is None:
            return self.stop(f"no instruction: {code[:4].hex()}")
        if missing is not None:
            return self.stop(f"{missing}: {code[:insn.size].hex()}")
        cx = uc.reg_read(UC_X86_REG_CX)
        if shift_count_differs(code, cx & 0xFF):
            return self.stop(f"a shift by CL = {cx & 0xFF}")
        self.pending = Pending(insn, address, cx, cx & 0xFF)
        self.pushed_flags = insn.mnemonic == "pushf"

    def interrupt(self, uc, number, _):
        ah = uc.reg_read(UC_X86_REG_AX) >> 8
        if number == 0x21:
            self.dos.call(uc)
        elif number == 0x15 and ah == 0x86:
            self.waits.append(self.stamp())
            if self.bios == "XT":
                # What an XT's BIOS does with a function it lacks.
                uc.reg_write(UC_X86_REG_AX, 0x8600 | uc.reg_read(UC_X86_REG_AX) & 0xFF)
                self.set_carry(True)
            else:
                us = uc.reg_read(UC_X86_REG_CX) << 16 | uc.reg_read(UC_X86_REG_DX)
                ticks = -(-us // round(BIOS_TICK * 1e6))
                self.bios_cycles += round(ticks * BIOS_TICK * CPU_HZ)
                self.set_carry(False)
        elif number == 0x20:
            self.dos.status = 0
            uc.emu_stop()
        else:
            self.stop(f"INT {number:02X}h, AH={ah:02X}h")

    def port_in(self, uc, port, size, _):
        if size != 1:
            self.stop(f"a word read from port {port:02X}h")
            return 0
        value = self.pit.read(port)
        if self.pit.fault is not None:
            self.stop(self.pit.fault)
        return value

    def port_out(self, uc, port, size, value, _):
        if size != 1:
            return self.stop(f"a word written to port {port:02X}h")
        if port == 0x43 and value & 0xF0 == 0:
            self.latches.append(self.cycles)
        self.pit.write(port, value & 0xFF, self.seconds())
        if self.pit.fault is not None:
            self.stop(self.pit.fault)

    def run(self):
        try:
            self.uc.emu_start(self.linear(ORIGIN), 0, count=INSTRUCTION_LIMIT)
        except UcError as e:
            self.stop(str(e))
        self.settle(None, 0)
        if self.status is None and self.fault is None:
            self.fault = f"no end within {INSTRUCTION_LIMIT} instructions"
        return self


CHIRP_STEPS = 255
# One chirp of a run: the seconds of its first wait and of the speaker's
# first write after its last wait (None where there is none), and whether
# each write from its last wait to the next chirp left the speaker sounding.
Chirp = collections.namedtuple("Chirp", "start end sounding_after")


def chirps(pc):
    """The chirps of a run, 255 waits each."""
    waits = [stamp.seconds for stamp in pc.waits]
    found = []
    for first in range(0, len(waits), CHIRP_STEPS):
        last = waits[min(first + CHIRP_STEPS, len(waits)) - 1]
        following = waits[first + CHIRP_STEPS] if first + CHIRP_STEPS < len(waits) else math.inf
        writes = [(t, sounding) for t, sounding in pc.pit.speaker if last <= t < following]
        found.append(Chirp(waits[first], writes[0][0] if writes else None,
                           [sounding for _, sounding in writes]))
    return found


# The instructions after which the code does not go on at the next byte.
ENDS = {"ret", "retf", "iret", "jmp", "ljmp", "hlt"}


def reachable_code(image, seeds=()):
    """Every instruction that can run, found from the entry and from
    `seeds` (offsets known to run, such as the targets of indirect jumps
    that whole runs took) by following every direct jump and call and
    every fall-through: {offset: (instruction, its bytes)}. A function 4Ch
    or an INT 20h ends the run, so what follows it is not followed."""
    md = decoder()
    found, todo = {}, [ORIGIN, *seeds]
    end = ORIGIN + len(image)
    while todo:
        at = todo.pop()
        previous = None
        while ORIGIN <= at < end and at not in found:
            code = image[at - ORIGIN:at - ORIGIN + 16].ljust(16, b"\0")
            insn = next(md.disasm(code, at), None)
            found[at] = (insn, code)
            if insn is None:
                break
            name = insn.mnemonic.split()[-1]
            if (name.startswith("j") or name.startswith("loop") or name == "call") and \
                    insn.operands and insn.operands[0].type == capstone.x86.X86_OP_IMM:
                todo.append(insn.operands[0].imm)
            ends_process = (name == "int" and code[1] == 0x20 or name == "int" and code[1] == 0x21
                            and previous is not None and _sets_ah(previous, 0x4C))
            if name in ENDS or ends_process:
                break
            previous = insn
            at += insn.size
    return found


def _sets_ah(insn, value):
    code = bytes(insn.bytes)
    return code[0] == 0xB4 and code[1] == value or code[0] == 0xB8 and code[2] == value


def scan(image, seeds=()):
    """What an 8086 lacks or does otherwise in all the code that can run,
    from its bytes: [(offset, what)]. A shift by CL is found where the CL
    it shifts by is an immediate moved into CL or CX just before."""
    faults = []
    code_at = reachable_code(image, seeds)
    for at, (insn, code) in sorted(code_at.items()):
        if insn is None:
            faults.append((at, f"no instruction: {code[:4].hex()}"))
            continue
        what = lacking(code)
        if what is not None:
            faults.append((at, what))
        # MOV CL or MOV CX with an immediate, and a shift by CL after it.
        after = code_at.get(at + insn.size)
        if code[0] in (0xB1, 0xB9) and after is not None and \
                shift_count_differs(after[1], code[1]):
            faults.append((at + insn.size, f"a shift by CL = {code[1]}"))
    return faults
