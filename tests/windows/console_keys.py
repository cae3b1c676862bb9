"""The key events of console_keys.txt beside this file, and the codes
queltcfg.exe must read for them, read with the reader of tests/expected.py."""
import collections
import os

from tests.expected import grouped_cases

TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "console_keys.txt")

# Windows' virtual key codes by their names without VK_.
VIRTUAL_KEYS = {
    "BACK": 0x08, "TAB": 0x09, "RETURN": 0x0D, "SHIFT": 0x10, "CONTROL": 0x11, "MENU": 0x12,
    "CAPITAL": 0x14, "ESCAPE": 0x1B, "SPACE": 0x20, "PRIOR": 0x21, "NEXT": 0x22, "END": 0x23,
    "HOME": 0x24, "LEFT": 0x25, "UP": 0x26, "RIGHT": 0x27, "DOWN": 0x28, "INSERT": 0x2D,
    "DELETE": 0x2E, "LWIN": 0x5B, "OEM_PLUS": 0xBB, "OEM_COMMA": 0xBC, "OEM_MINUS": 0xBD,
    "OEM_PERIOD": 0xBE, "OEM_3": 0xC0, "NUMPAD6": 0x66,
    **{f"F{n}": 0x6F + n for n in range(1, 13)},
}
# The control key states of a key event.
STATES = {"shift": 0x10, "lctrl": 0x08, "rctrl": 0x04, "lalt": 0x02, "ralt": 0x01,
          "grey": 0x100}

# One key event as the console driver types it.
Event = collections.namedtuple("Event", "vk char state repeat down")
Key = collections.namedtuple("Key", "name event codes")


def event(vk, char, *words):
    state, repeat, down = 0, 1, 1
    for word in words:
        if word == "up":
            down = 0
        elif word.startswith("x"):
            repeat = int(word[1:])
        else:
            state |= STATES[word]
    code = VIRTUAL_KEYS[vk] if vk in VIRTUAL_KEYS else ord(vk)
    return Event(code, 0 if char == "-" else int(char, 16), state, repeat, down)


def _key(rest):
    head, codes = rest.rsplit("|", 1)
    name, vk, char, *words = head.split()
    return Key(name, event(vk, char, *words), b"" if codes.strip() == "-" else bytes.fromhex(codes))


CONSOLE_KEYS = grouped_cases(TABLE, _key)
