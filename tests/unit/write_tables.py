"""Writes the tables as tests/expected.py reads them into a C++ include for
the unit tests: one braced initializer of the Tables of tests/unit/tables.cpp.

    python3 -m tests.unit.write_tables OUTPUT     (from the top of the tree)

The unit tests so read no table themselves; runs.txt and terminal_keys.txt
have their one reader in expected.py.
"""
import sys

from tests import expected

# The bytes a C++ string literal may hold as they are.
_PLAIN = {b for b in range(0x20, 0x7F)} - {ord('"'), ord("\\")}


def string(data):
    """A std::string literal of the bytes, or of a text's latin-1 bytes;
    other bytes as three octal digits, which no digit after them extends."""
    if isinstance(data, str):
        data = data.encode("latin-1")
    body = "".join(chr(b) if b in _PLAIN else "\\n" if b == 0x0A else f"\\{b:03o}" for b in data)
    return f'"{body}"s'


def run(r):
    record = "" if r.record is None else r.record
    return (f"{{{string(r.name)}, {string(r.keys)}, {string(r.marked)}, "
            f"{'true' if r.record is None else 'false'}, {string(record)}, {r.status}}}")


def key(k):
    bursts = ", ".join(string(b) for b in k.bursts)
    codes = ", ".join(f"0x{c:02X}" for c in k.codes)
    return f"{{{string(k.name)}, {{{bursts}}}, {{{codes}}}}}"


def initializer():
    lines = ["// Written by tests/unit/write_tables.py from what tests/expected.py reads.",
             "{", f"    {string(expected.CHIRP)},", "    {"]
    lines += [f"        {{{string(name)}, {string(text)}}},"
              for name, text in expected.MARKED_TEXTS.items()]
    lines += ["    },", "    {"]
    lines += [f"        {run(r)}," for r in expected.RUNS]
    lines += ["    },", f"    {string(expected.EARLIER)},", "    {"]
    for group, keys in expected.TERMINAL_KEYS.items():
        lines += [f"        {{{string(group)}, {{"]
        lines += [f"            {key(k)}," for k in keys]
        lines += ["        }},"]
    lines += ["    },", "}"]
    return "\n".join(lines) + "\n"


if __name__ == "__main__":
    with open(sys.argv[1], "w", encoding="ascii") as f:
        f.write(initializer())
