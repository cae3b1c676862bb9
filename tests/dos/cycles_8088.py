"""The clock cycles an 8088 takes for an instruction, from Intel's table.

The figures are those of Intel's 8086 family user's manual (the 8086/8088
instruction set summary, with its table of effective-address times), for
the 8088 by the manual's own rule: the 8086's clocks, and 4 more for each
word the instruction moves over the 8-bit bus. The simplifications:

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

An instruction this table has no row for raises UnknownInstruction: a
count that left an instruction out would look cheaper than the code is.
Runs under Debian's /usr/bin/python3, which has python3-capstone.
"""
import collections

# The 8088 at 4.77 MHz, the PC/XT's clock: the PC's crystal of
# 14.31818 MHz divided by 3. The interval timer's input is the crystal
# divided by 12, so one timer clock is 4 processor cycles.
CPU_HZ = 14318180 / 3
CYCLES_PER_TIMER_CLOCK = 4

FETCH_CYCLES_PER_BYTE = 4
SEGMENT_OVERRIDE = 2
WORD_ON_AN_8_BIT_BUS = 4
PREFIXES = {0x26, 0x2E, 0x36, 0x3E, 0xF0, 0xF2, 0xF3}
SEGMENT_PREFIXES = {0x26, 0x2E, 0x36, 0x3E}
REPEATS = {0xF2, 0xF3}


class UnknownInstruction(Exception):
    pass


# A row: the 8086's clocks, and the words it moves where its operand is a
# word (stack and interrupt words always are).
Row = collections.namedtuple("Row", "clocks transfers", defaults=(0,))

ARITHMETIC = {"add", "adc", "sub", "sbb", "and", "or", "xor"}
# (register or memory destination, source): r register, m memory, i immediate
ARITHMETIC_ROWS = {"rr": Row(3), "rm": Row(9, 1), "mr": Row(16, 2), "ri": Row(4),
                   "mi": Row(17, 2)}
COMPARE_ROWS = {"rr": Row(3), "rm": Row(9, 1), "mr": Row(9, 1), "ri": Row(4), "mi": Row(10, 1)}
TEST_ROWS = {"rr": Row(3), "rm": Row(9, 1), "mr": Row(9, 1), "ri": Row(5), "mi": Row(11, 1)}
MOVE_ROWS = {"rr": Row(2), "rm": Row(8, 1), "mr": Row(9, 1), "ri": Row(4), "mi": Row(10, 1)}
# One operand, in a register or in memory.
UNARY_ROWS = {"neg": (Row(3), Row(16, 2)), "not": (Row(3), Row(16, 2)),
              "inc": (Row(3), Row(15, 2)), "dec": (Row(3), Row(15, 2))}
# Upper bounds: byte register, word register, byte memory, word memory.
MULTIPLY_ROWS = {"mul": (77, 133, 83, 139), "imul": (98, 154, 104, 160),
                 "div": (90, 162, 96, 168), "idiv": (112, 184, 118, 190)}
SHIFTS = {"rol", "ror", "rcl", "rcr", "shl", "sal", "shr", "sar"}
# Single and repeated: the figure alone, or the start and each repetition.
STRING_ROWS = {"movs": (Row(18, 2), 9, Row(17, 2)), "cmps": (Row(22, 2), 9, Row(22, 2)),
               "scas": (Row(15, 1), 9, Row(15, 1)), "lods": (Row(12, 1), 9, Row(13, 1)),
               "stos": (Row(11, 1), 9, Row(10, 1))}
# Taken, not taken.
CONDITIONAL_JUMP = (16, 4)
LOOP_ROWS = {"loop": (17, 5), "loope": (18, 6), "loopne": (19, 5), "jcxz": (18, 6)}
PLAIN_ROWS = {
    "clc": Row(2), "stc": Row(2), "cmc": Row(2), "cld": Row(2), "std": Row(2), "cli": Row(2),
    "sti": Row(2), "hlt": Row(2), "wait": Row(3), "nop": Row(3), "lahf": Row(4),
    "sahf": Row(4), "cbw": Row(2), "cwd": Row(5), "aaa": Row(4), "aas": Row(4), "daa": Row(4),
    "das": Row(4), "aam": Row(83), "aad": Row(60), "xlatb": Row(11), "pushf": Row(10, 1),
    "popf": Row(8, 1), "int": Row(51, 5), "int3": Row(52, 5), "into": Row(53, 5),
    "iret": Row(32, 3), "ret": Row(16, 1), "retf": Row(26, 2),
}
# The INTO that does not interrupt; the returns that also drop bytes of
# arguments.
INTO_NOT_TAKEN = 4
RETURN_AND_DROP_ROWS = {"ret": Row(20, 1), "retf": Row(25, 2)}


def effective_address(modrm):
    """The 8086's cycles for the address a ModR/M byte names in memory."""
    mod, rm = modrm >> 6, modrm & 7
    if mod == 0 and rm == 6:
        return 6                        # a displacement alone
    pair = (7, 8, 8, 7)                 # BX+SI, BX+DI, BP+SI, BP+DI
    if mod == 0:
        return pair[rm] if rm < 4 else 5
    return pair[rm] + 4 if rm < 4 else 9


def _kind(op):
    return {1: "r", 2: "i", 3: "m"}[op.type]


def _form(insn):
    return "".join(_kind(op) for op in insn.operands)


def _word(insn):
    return any(op.size == 2 for op in insn.operands)


def _first_opcode(code):
    i = 0
    while code[i] in PREFIXES:
        i += 1
    return i, code[i]


def cycles(insn, taken=False, repeats=0, count_in_cl=0):
    """The 8088's cycles for one executed instruction, a capstone
    instruction decoded with detail: `taken` whether it jumped, `repeats`
    the repetitions a repeated string instruction made, `count_in_cl` CL
    as a shift or rotate by CL found it."""
    code = bytes(insn.bytes)
    at, opcode = _first_opcode(code)
    clocks = sum(SEGMENT_OVERRIDE for b in code[:at] if b in SEGMENT_PREFIXES)
    clocks += _table_clocks(insn, code, at, opcode, taken, repeats, count_in_cl)
    return max(clocks, FETCH_CYCLES_PER_BYTE * len(code))


def _with_words(row, word, times=1):
    return row.clocks + (WORD_ON_AN_8_BIT_BUS * row.transfers * times if word else 0)


def _table_clocks(insn, code, at, opcode, taken, repeats, count_in_cl):
    name = insn.mnemonic.split()[-1]
    form = _form(insn)
    word = _word(insn)
    ea = effective_address(insn.modrm) if "m" in form and opcode not in range(0xA0, 0xA4) else 0
    base = name[:-1] if name[-1] in "bw" and name[:-1] in STRING_ROWS else None
    if base is not None:
        single, start, each = STRING_ROWS[base]
        word = name[-1] == "w"
        if any(b in REPEATS for b in code[:at]):
            return start + _with_words(each, word) * repeats
        return _with_words(single, word)
    if name in PLAIN_ROWS:
        if name == "into" and not taken:
            return INTO_NOT_TAKEN
        if name in RETURN_AND_DROP_ROWS and insn.operands:
            return _with_words(RETURN_AND_DROP_ROWS[name], True)
        # Only the stack's and the interrupts' rows move memory: words.
        return _with_words(PLAIN_ROWS[name], True)
    if name in ARITHMETIC or name in ("cmp", "test", "mov"):
        rows = (ARITHMETIC_ROWS if name in ARITHMETIC else COMPARE_ROWS if name == "cmp"
                else TEST_ROWS if name == "test" else MOVE_ROWS)
        if opcode in range(0xA0, 0xA4):          # MOV between AL or AX and a direct address
            return _with_words(Row(10, 1), word)
        if name == "test" and opcode in (0xA8, 0xA9):
            return 4                             # TEST AL or AX with an immediate
        if form not in rows:
            raise UnknownInstruction(f"{insn.mnemonic} {insn.op_str}")
        return _with_words(rows[form], word) + ea
    if name in UNARY_ROWS:
        register, memory = UNARY_ROWS[name]
        if form == "m":
            return _with_words(memory, word) + ea
        return 2 if opcode in range(0x40, 0x50) else register.clocks
    if name in MULTIPLY_ROWS:
        byte_reg, word_reg, byte_mem, word_mem = MULTIPLY_ROWS[name]
        if form not in ("r", "m"):
            raise UnknownInstruction(f"{insn.mnemonic} {insn.op_str}")
        if form == "m":
            return (_with_words(Row(word_mem, 1), True) if word else byte_mem) + ea
        return word_reg if word else byte_reg
    if name in SHIFTS:
        by_cl = form.endswith("r")
        word = insn.operands[0].size == 2
        if form[0] == "m":
            row = Row(20 + 4 * count_in_cl if by_cl else 15, 2)
            return _with_words(row, word) + ea
        return 8 + 4 * count_in_cl if by_cl else 2
    if name == "xchg":
        if form == "rr":
            return 3 if opcode in range(0x90, 0x98) else 4
        return _with_words(Row(17, 2), word) + ea
    if name == "lea":
        return 2 + ea
    if name in ("lds", "les"):
        return _with_words(Row(16, 2), True) + ea
    if name == "push":
        if form == "m":
            return _with_words(Row(16, 2), True) + ea
        return _with_words(Row(10 if opcode in (0x06, 0x0E, 0x16, 0x1E) else 11, 1), True)
    if name == "pop":
        if form == "m":
            return _with_words(Row(17, 2), True) + ea
        return _with_words(Row(8, 1), True)
    if name in ("in", "out"):
        # The port's width: AL or AX.
        word = any(op.type == 1 and op.size == 2 for op in insn.operands)
        by_dx = opcode in (0xEC, 0xED, 0xEE, 0xEF)
        return _with_words(Row(8 if by_dx else 10, 1), word)
    if name == "call":
        if opcode == 0xE8:
            return _with_words(Row(19, 1), True)
        return _with_words(Row(21, 2) if form == "m" else Row(16, 1), True) + ea
    if name == "lcall":
        if opcode == 0x9A:
            return _with_words(Row(28, 2), True)
        return _with_words(Row(37, 4), True) + ea
    if name == "jmp":
        if opcode in (0xE9, 0xEB):
            return 15
        return _with_words(Row(18, 1), True) + ea if form == "m" else 11
    if name == "ljmp":
        return 15 if opcode == 0xEA else _with_words(Row(24, 2), True) + ea
    if name in LOOP_ROWS:
        return LOOP_ROWS[name][0 if taken else 1]
    if name.startswith("j"):
        return CONDITIONAL_JUMP[0 if taken else 1]
    raise UnknownInstruction(f"{insn.mnemonic} {insn.op_str}")
