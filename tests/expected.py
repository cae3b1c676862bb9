"""What the program shows and stores, read from runs.txt beside this file
(whole runs, and the stores the system refuses), the terminal keys of
terminal_keys.txt, and the BIOS tick the chirp is timed by.

This module is the one reader of both tables: every suite in Python takes
its texts, whole runs and fixtures from here, and the unit tests take the
same, written out for C++ at build time by tests/unit/write_tables.py. So
each expected screen and record is written once, in runs.txt.
"""
import collections
import os
import re

HERE = os.path.dirname(os.path.abspath(__file__))
TABLE = os.path.join(HERE, "runs.txt")
KEY_TABLE = os.path.join(HERE, "terminal_keys.txt")

# One whole run. `screen` is the text written, `marked` the same with "\a" at
# each chirp; `record` is what QUELT.INI holds afterwards, or None where the
# run leaves the file it began with; `status` is the exit status.
Run = collections.namedtuple("Run", "name keys screen marked chirps record status")

# A store the system refuses (or lets through), as runs.txt names it: what
# QUELT.INI is `before` the run and `after` it, each the file's bytes, None
# (no file) or DIRECTORY; the rest as for a Run.
Refusal = collections.namedtuple("Refusal", "name keys before screen after status")
DIRECTORY = "directory"

CHIRP = "\a"
_TOKEN = re.compile(r'"((?:[^"\\]|\\.)*)"|(\S+)')
_ESCAPE = re.compile(r'\\(x[0-9A-Fa-f]{2}|.)')
_SIMPLE = {"n": "\n", "r": "\r", "t": "\t", "\\": "\\", '"': '"'}


def _unescape(text):
    def one(m):
        e = m.group(1)
        return chr(int(e[1:], 16)) if e[0] == "x" else _SIMPLE[e]
    return _ESCAPE.sub(one, text)


def _tokens(line):
    """Quoted strings come back as ("str", text), other words as ("word", w)."""
    for quoted, word in _TOKEN.findall(line):
        yield ("word", word) if word else ("str", _unescape(quoted))


def _lines(path):
    """A table's logical lines: a line that begins with blanks goes on with
    the one before it."""
    logical = []
    with open(path, encoding="latin-1") as f:
        for raw in f:
            line = raw.rstrip("\n")
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            if line[0].isspace() and logical:
                logical[-1] += " " + line.strip()
            else:
                logical.append(line)
    return logical


def _screen(texts, names):
    """A screen made of text names, with CHIRP at each chirp."""
    return "".join(texts[v] for _, v in _tokens(names))


def _load():
    texts, runs, earlier, refusals = {"chirp": CHIRP}, [], None, []
    for line in _lines(TABLE):
        kind, rest = line.split(None, 1)
        if kind == "text":
            name, parts = rest.split(None, 1)
            texts[name] = "".join(v if t == "str" else texts[v] for t, v in _tokens(parts))
        elif kind == "earlier":
            earlier = next(_tokens(rest))[1].encode("latin-1")
        elif kind == "run":
            head, screen, record, status = rest.split(" | ")
            name, keys = head.split(None, 1)
            keys = next(_tokens(keys))[1].encode("latin-1")
            marked = _screen(texts, screen)
            record = None if record.strip() == "earlier" else bytes.fromhex(record)
            runs.append(Run(name, keys, marked.replace(CHIRP, ""), marked,
                            marked.count(CHIRP), record, int(status)))
        elif kind == "refusal":
            refusals.append(rest)
    return texts, runs, earlier, [_refusal(rest, texts, runs, earlier) for rest in refusals]


def _refusal(rest, texts, runs, earlier):
    head, screen, record, status = rest.split(" | ")
    (_, name), (_, keys), (_, before) = _tokens(head)
    before = {"earlier": earlier, "none": None, "directory": DIRECTORY}[before]
    record = record.strip()
    by_name = {run.name: run.record for run in runs}
    after = (before if record == "earlier" else by_name[record] if record in by_name
             else bytes.fromhex(record))
    return Refusal(name, keys.encode("latin-1"), before,
                   _screen(texts, screen).replace(CHIRP, ""), after, int(status))


# A terminal key case: the bytes in bursts, a pause after each, and the
# codes the program must read for them.
Key = collections.namedtuple("Key", "name bursts codes")


def grouped_cases(path, case):
    """A table's cases by group: a line `group NAME` starts a group, and
    every other line is a case, made by `case` from what follows its first
    word."""
    groups, group = {}, None
    for line in _lines(path):
        kind, rest = line.split(None, 1)
        if kind == "group":
            group = groups.setdefault(rest.strip(), [])
        else:
            group.append(case(rest))
    return groups


def _key(rest):
    head, codes = rest.rsplit(" | ", 1)
    name, bursts = head.split(None, 1)
    return Key(name, [v.encode("latin-1") for _, v in _tokens(bursts)], bytes.fromhex(codes))


_MARKED, RUNS, EARLIER, REFUSALS = _load()
# The texts by name, with CHIRP at each chirp, as runs.txt composes them.
MARKED_TEXTS = {name: text for name, text in _MARKED.items() if name.isupper()}
TERMINAL_KEYS = grouped_cases(KEY_TABLE, _key)
# The same texts as the program writes them, chirps left out.
globals().update({name: text.replace(CHIRP, "") for name, text in MARKED_TEXTS.items()})
RUN = {run.name: run for run in RUNS}
DEFAULT_RECORD = RUN["default"].record
REFUSAL = {refusal.name: refusal for refusal in REFUSALS}

# A wait step as the PC BIOS counts it, in seconds: each of the chirp's
# steps takes one.
BIOS_TICK = 976e-6

# The ordinary user that runs the cases in which file modes must apply: root
# ignores them.
NOBODY = 65534


def as_user(user, command):
    """The command run as that user id and group, with no other groups."""
    return ["setpriv", f"--reuid={user}", f"--regid={user}", "--clear-groups", *command]
