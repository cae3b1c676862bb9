"""The clock cycles an 8088 and a 286 take for an executed instruction,
from Intel's tables.

The 8088's are Intel's 8086/8088 instruction timings (the 8086 family
user's manual: its instruction set summary and its table of effective-
address times), made the 8088's by the manual's own rule: the 8086's
clocks, and 4 more for each word the instruction moves over the 8-bit bus.
The simplifications:

- effective-address cycles as that table gives them for the ModR/M byte's
  base, index and displacement, 2 more for a segment override prefix;
- 4 more per word moved (a word operand read or written, a word pushed or
  popped, an interrupt's three words pushed and its vector's two read),
  whatever its address;
- a jump, a loop or JCXZ at its figure for taken or not taken, as the run
  went; a repeated string instruction at its start figure and its figure
  per repetition, for the repetitions made; a shift or rotate by CL for the
  count in CL;
- MUL, IMUL, DIV and IDIV at the upper bound of their range;
- the prefetch queue as a floor: an instruction takes at least 4 cycles
  for each of its bytes, prefixes included, since the 8088 fetches one
  byte in 4 cycles; so a short instruction after a long one is not taken
  as hidden by the queue, nor does a jump's refill cost more than the
  table says.

The 286's are Intel's 80286 timings in real mode (the 80286 programmer's
reference manual), with no wait states: its one extra cycle for an address
of base, index and displacement; a jump, call, return or interrupt at its
figure plus m, the bytes of the next instruction run; DIV and the like at
their one figure; and at least 1 cycle a byte of code, the 286 fetching a
word in a bus cycle of 2 clocks.

An instruction the table has no row for raises UnknownInstruction: a count
that left an instruction out would look cheaper than the code is. Runs
under Debian's /usr/bin/python3, which has python3-capstone.
"""
import collections

# The PC/XT's 8088 at 4.77 MHz, the PC's crystal of 14.31818 MHz divided
# by 3; the interval timer's input is the crystal divided by 12, so one
# timer clock is 4 of its cycles. The PC/AT's first 286 ran at 6 MHz.
CPU_HZ = 14318180 / 3
CYCLES_PER_TIMER_CLOCK = 4
AT_CPU_HZ = 6e6

PREFIXES = {0x26, 0x2E, 0x36, 0x3E, 0xF0, 0xF2, 0xF3}
SEGMENT_PREFIXES = {0x26, 0x2E, 0x36, 0x3E}
REPEATS = {0xF2, 0xF3}

# Each row: the mnemonics (capstone's, "/" between several; "jcc" for every
# conditional jump), the form (see form()), the 8086's clocks without the
# effective address, the words it moves (with "!" where they are words
# whatever the operand's size), and the 286's clocks ("+m" where the bytes
# of the next instruction come on top). A repeated string instruction has
# a row for its start ("rep") and one for each repetition ("each"); a shift
# by CL takes 4 more on the 8086 and 1 more on the 286 for each count.
TABLE = """
mov                          rr   2    0   2
mov                          rm   8    1   5
mov                          mr   9    1   3
mov                          ri   4    0   2
mov                          mi   10   1   3
mov                          a<m  10   1   5
mov                          m<a  10   1   3
mov                          sr   2    0   2
mov                          sm   8    1!  5
mov                          rs   2    0   2
mov                          ms   9    1!  3
add/adc/sub/sbb/and/or/xor   rr   3    0   2
add/adc/sub/sbb/and/or/xor   rm   9    1   7
add/adc/sub/sbb/and/or/xor   mr   16   2   7
add/adc/sub/sbb/and/or/xor   ri   4    0   3
add/adc/sub/sbb/and/or/xor   mi   17   2   7
add/adc/sub/sbb/and/or/xor   ai   4    0   3
cmp                          rr   3    0   2
cmp                          rm   9    1   6
cmp                          mr   9    1   7
cmp                          ri   4    0   3
cmp                          mi   10   1   6
cmp                          ai   4    0   3
test                         rr   3    0   2
test                         rm   9    1   6
test                         mr   9    1   6
test                         ri   5    0   3
test                         mi   11   1   6
test                         ai   4    0   3
inc/dec                      r16  2    0   2
inc/dec                      r    3    0   2
inc/dec                      m    15   2   7
neg/not                      r    3    0   2
neg/not                      m    16   2   7
mul                          r8   77   0   13
mul                          r16  133  0   21
mul                          m8   83   0   16
mul                          m16  139  1   24
imul                         r8   98   0   13
imul                         r16  154  0   21
imul                         m8   104  0   16
imul                         m16  160  1   24
div                          r8   90   0   14
div                          r16  162  0   22
div                          m8   96   0   17
div                          m16  168  1   25
idiv                         r8   112  0   17
idiv                         r16  184  0   25
idiv                         m8   118  0   20
idiv                         m16  190  1   28
rol/ror/rcl/rcr/shl/sal/shr/sar  r1   2    0   2
rol/ror/rcl/rcr/shl/sal/shr/sar  rcl  8    0   5
rol/ror/rcl/rcr/shl/sal/shr/sar  m1   15   2   7
rol/ror/rcl/rcr/shl/sal/shr/sar  mcl  20   2   8
xchg                         ar   3    0   3
xchg                         rr   4    0   3
xchg                         rm   17   2   5
xchg                         mr   17   2   5
lea                          rm   2    0   3
lds/les                      rm   16   2!  7
push                         r    11   1!  3
push                         s    10   1!  3
push                         m    16   2!  5
pop                          r    8    1!  5
pop                          s    8    1!  5
pop                          m    17   2!  5
pushf                        -    10   1!  3
popf                         -    8    1!  5
in                           imm  10   1   5
in                           dx   8    1   5
out                          imm  10   1   3
out                          dx   8    1   3
xlatb                        -    11   0   5
lahf/sahf                    -    4    0   2
cbw                          -    2    0   2
cwd                          -    5    0   2
aaa/aas/daa/das              -    4    0   3
aam                          -    83   0   16
aad                          -    60   0   14
clc/stc/cmc/cld/std/cli/sti/hlt  -  2  0   2
wait/nop                     -    3    0   3
movs                         once 18   2   5
movs                         rep  9    0   5
movs                         each 17   2   4
cmps                         once 22   2   8
cmps                         rep  9    0   5
cmps                         each 22   2   9
scas                         once 15   1   7
scas                         rep  9    0   5
scas                         each 15   1   8
lods                         once 12   1   5
lods                         rep  9    0   5
lods                         each 13   1   4
stos                         once 11   1   3
stos                         rep  9    0   4
stos                         each 10   1   3
call                         near 19   1!  7+m
call                         r    16   1!  7+m
call                         m    21   2!  11+m
lcall                        far  28   2!  13+m
lcall                        m    37   4!  16+m
jmp                          near 15   0   7+m
jmp                          r    11   0   7+m
jmp                          m    18   1!  11+m
ljmp                         far  15   0   11+m
ljmp                         m    24   2!  15+m
ret                          -    16   1!  11+m
ret                          imm  20   1!  11+m
retf                         -    26   2!  15+m
retf                         imm  25   2!  15+m
jcc                          yes  16   0   7+m
jcc                          no   4    0   3
loop                         yes  17   0   8+m
loop                         no   5    0   4
loope                        yes  18   0   8+m
loope                        no   6    0   4
loopne                       yes  19   0   8+m
loopne                       no   5    0   4
jcxz                         yes  18   0   8+m
jcxz                         no   6    0   4
int                          -    51   5!  23+m
int3                         -    52   5!  23+m
into                         yes  53   5!  24+m
into                         no   4    0   3
iret                         -    32   3!  17+m
"""

Row = collections.namedtuple("Row", "clocks words always_words clocks_286 plus_m")


def _rows(text):
    rows = {}
    for line in text.strip().splitlines():
        names, form, clocks, words, clocks_286 = line.split()
        row = Row(int(clocks), int(words.rstrip("!")), words.endswith("!"),
                  int(clocks_286.split("+")[0]), clocks_286.endswith("+m"))
        for name in names.split("/"):
            rows[name, form] = row
    return rows


ROWS = _rows(TABLE)
STRINGS = {"movs", "cmps", "scas", "lods", "stos"}
FETCH_CYCLES_PER_BYTE = 4
FETCH_CYCLES_PER_BYTE_286 = 1
SEGMENT_OVERRIDE = 2
WORD_ON_AN_8_BIT_BUS = 4
PER_COUNT, PER_COUNT_286 = 4, 1
# The opcodes of an operation on AL or AX with an immediate, of a MOV
# between AL or AX and a direct address, of XCHG with AX, of INC and DEC of
# a word register, of PUSH and POP of a segment register, of the shifts
# by 1, and of IN and OUT by DX.
ACCUMULATOR_IMMEDIATE = {0x04, 0x05, 0x0C, 0x0D, 0x14, 0x15, 0x1C, 0x1D, 0x24, 0x25, 0x2C,
                         0x2D, 0x34, 0x35, 0x3C, 0x3D, 0xA8, 0xA9}
LOAD_DIRECT, STORE_DIRECT = {0xA0, 0xA1}, {0xA2, 0xA3}
SEGMENT_PUSH_POP = {0x06, 0x07, 0x0E, 0x16, 0x17, 0x1E, 0x1F}
SHIFT_BY_1 = {0xD0, 0xD1}
BY_DX = {0xEC, 0xED, 0xEE, 0xEF}


class UnknownInstruction(Exception):
    pass


# One instruction as run: whether it jumped, the repetitions a repeated
# string instruction made, CL as a shift by CL found it, and the length of
# the instruction run next.
Executed = collections.namedtuple("Executed", "taken repeats count_in_cl next_size",
                                  defaults=(0,))


def effective_address(modrm):
    """The 8086's cycles for the address a ModR/M byte names in memory."""
    mod, rm = modrm >> 6, modrm & 7
    if mod == 0 and rm == 6:
        return 6                        # a displacement alone
    pair = (7, 8, 8, 7)                 # BX+SI, BX+DI, BP+SI, BP+DI
    if mod == 0:
        return pair[rm] if rm < 4 else 5
    return pair[rm] + 4 if rm < 4 else 9


def _opcode_at(code):
    i = 0
    while code[i] in PREFIXES:
        i += 1
    return i


def _kinds(insn):
    return "".join({1: "r", 2: "i", 3: "m"}[op.type] for op in insn.operands)


def form(insn, name, code, at, taken):
    """The table's form of the instruction whose opcode is code[at]."""
    kinds, opcode = _kinds(insn), code[at]
    if name in STRINGS:
        return "rep" if any(b in REPEATS for b in code[:at]) else "once"
    if name in ("jcc", "loop", "loope", "loopne", "jcxz", "into"):
        return "yes" if taken else "no"
    if name in ("call", "jmp", "lcall", "ljmp"):
        return {"i": "near" if name in ("call", "jmp") else "far", "ii": "far"}.get(kinds, kinds)
    if name == "int":
        return "-"
    if name in ("ret", "retf"):
        return "imm" if kinds else "-"
    if name in ("in", "out"):
        return "dx" if opcode in BY_DX else "imm"
    if name in ("push", "pop"):
        return "s" if opcode in SEGMENT_PUSH_POP else kinds
    if name in ("inc", "dec") and 0x40 <= opcode < 0x50:
        return "r16"
    if name in ("mul", "imul", "div", "idiv"):
        return kinds + str(8 * insn.operands[0].size)
    if name in ("rol", "ror", "rcl", "rcr", "shl", "sal", "shr", "sar"):
        return kinds[0] + ("1" if opcode in SHIFT_BY_1 else "cl")
    if name == "xchg" and 0x90 <= opcode < 0x98:
        return "ar"
    if name == "mov" and opcode in (0x8C, 0x8E):
        return kinds.replace("r", "s", 1) if opcode == 0x8E else kinds[0] + "s"
    if opcode in LOAD_DIRECT:
        return "a<m"
    if opcode in STORE_DIRECT:
        return "m<a"
    if opcode in ACCUMULATOR_IMMEDIATE:
        return "ai"
    return kinds or "-"


def _name(insn):
    name = insn.mnemonic.split()[-1]
    if name.startswith("j") and name not in ("jmp", "jcxz"):
        return "jcc"
    return name[:-1] if name[:-1] in STRINGS and name[-1] in "bw" else name


def _word(insn, name):
    if name in STRINGS:
        return insn.mnemonic[-1] == "w"
    if name in ("in", "out"):
        return any(op.type == 1 and op.size == 2 for op in insn.operands)
    return any(op.size == 2 for op in insn.operands[:1]) or \
        any(op.type == 3 and op.size == 2 for op in insn.operands)


def cycles(insn, run):
    """(the 8088's cycles, the 286's) for one executed instruction, a
    capstone instruction decoded with detail, run as `run` says."""
    code = bytes(insn.bytes)
    at = _opcode_at(code)
    name = _name(insn)
    shape = form(insn, name, code, at, run.taken)
    row = ROWS.get((name, shape))
    if row is None:
        raise UnknownInstruction(f"{insn.mnemonic} {insn.op_str} ({name}, {shape})")
    word = _word(insn, name)
    moved = lambda r: r.words * WORD_ON_AN_8_BIT_BUS if (word or r.always_words) else 0
    # An operand in memory that a ModR/M byte names.
    in_memory = (any(op.type == 3 for op in insn.operands) and shape not in ("a<m", "m<a")
                 and name not in STRINGS and name != "xlatb")
    clocks = row.clocks + moved(row)
    clocks_286 = row.clocks_286 + (run.next_size if row.plus_m else 0)
    if in_memory:
        clocks += effective_address(insn.modrm)
        mod, rm = insn.modrm >> 6, insn.modrm & 7
        clocks_286 += 1 if mod in (1, 2) and rm < 4 else 0
    clocks += sum(SEGMENT_OVERRIDE for b in code[:at] if b in SEGMENT_PREFIXES)
    if shape == "rep":
        each = ROWS[name, "each"]
        clocks += (each.clocks + moved(each)) * run.repeats
        clocks_286 += each.clocks_286 * run.repeats
    if shape.endswith("cl"):
        clocks += PER_COUNT * run.count_in_cl
        clocks_286 += PER_COUNT_286 * run.count_in_cl
    return (max(clocks, FETCH_CYCLES_PER_BYTE * len(code)),
            max(clocks_286, FETCH_CYCLES_PER_BYTE_286 * len(code)))
