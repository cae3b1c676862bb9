"""QUELTCFG.COM inside DOSBox, headless, run the way a DOS user runs it.

A start of DOSBox costs most of a second, so one start runs a batch of
cases one after another. Each case has a folder of its own on drive C: as
its current directory, holding nothing but what the case puts there
(QUELT.INI); its keys, screen and exit status live beside, in C:\\IO.

A case may instead run in the root folder of a FAT floppy image of its
own, which the batch mounts with IMGMOUNT as a drive of its own.

Keys reach the program either from a redirected file, from NUL or, for
keys typed at the keyboard, through the BIOS keyboard buffer, which a small
generated program fills just before QUELTCFG starts.

A batch file shows its messages on the screen alone (DOSBox redirects the
output of no batch file, whether started with CALL or COMMAND /C), so
another small program saves the text screen that the batch file left.
"""
import array
import os
import shutil
import signal
import stat
import subprocess
import tempfile

from tests.dos.fat_image import FatImage
from tests.expected import as_user

PROGRAM = os.environ.get("QUELTCFG_COM", "")
START_TIMEOUT = 60  # seconds for one whole batch; a few are plenty

CONF = """\
[cpu]
cycles=max
[mixer]
nosound={nosound}
[speaker]
pcspeaker=true
"""

# DOSBox's batch language has no way to print ERRORLEVEL, and it empties the
# target of a redirection even when an IF is false, so the status is found
# by going through every value and written once.
STATUS_BAT = ("@ECHO OFF\r\nSET RC=0\r\n"
              + "".join(f"IF ERRORLEVEL {n} SET RC={n}\r\n" for n in range(1, 256))
              + "ECHO RC=%RC%> %1\r\n")


# The drive letters that images take: C is the host folder, Z DOSBox's own.
IMAGE_DRIVES = "ABDEFGHIJKLMNOPQRSTUVWXY"

KEYBOARD_BUFFER_SIZE = 15


def key_words(codes):
    """The BIOS key words that give these codes to function 07h: a 0 and the
    code after it are one key without a character, its scan code in the
    high byte."""
    words, i = [], 0
    while i < len(codes):
        if codes[i] == 0 and i + 1 < len(codes):
            words.append(codes[i + 1] << 8)
            i += 2
        else:
            words.append(codes[i])
            i += 1
    return words


def keyboard_filler(keys):
    """A .COM program that puts `keys` into the BIOS keyboard buffer.

    Each key is a BIOS key word, the scan code in the high byte and the
    character code in the low one; a plain byte is a key with that
    character and no scan code.
    """
    assert len(keys) <= KEYBOARD_BUFFER_SIZE, "more keys than the BIOS buffer holds"
    code = b""
    for key in keys:
        code += bytes([0xB4, 0x05])                              # mov ah, 05h
        code += bytes([0xB9, key & 0xFF, key >> 8])              # mov cx, key
        code += bytes([0xCD, 0x16])                              # int 16h
    return code + bytes([0xB8, 0x00, 0x4C, 0xCD, 0x21])         # exit with 0


TEXT_SCREEN = (80, 25)


def screen_dumper(path):
    """A .COM program that writes the text screen's memory (B800:0000, each
    character followed by its colour) to the DOS file `path`."""
    name_at = 0x100 + 36
    code = bytes([0xB4, 0x3C,                                 # mov ah, 3Ch (create)
                  0x31, 0xC9,                                 # xor cx, cx
                  0xBA, name_at & 0xFF, name_at >> 8,         # mov dx, name
                  0xCD, 0x21,                                 # int 21h
                  0x89, 0xC3,                                 # mov bx, ax
                  0x1E,                                       # push ds
                  0xB8, 0x00, 0xB8,                           # mov ax, 0B800h
                  0x8E, 0xD8,                                 # mov ds, ax
                  0xB4, 0x40,                                 # mov ah, 40h (write)
                  0xB9, 0xA0, 0x0F,                           # mov cx, 80 * 25 * 2
                  0x31, 0xD2,                                 # xor dx, dx
                  0xCD, 0x21,                                 # int 21h
                  0x1F,                                       # pop ds
                  0xB4, 0x3E,                                 # mov ah, 3Eh (close)
                  0xCD, 0x21,                                 # int 21h
                  0xB8, 0x00, 0x4C,                           # mov ax, 4C00h
                  0xCD, 0x21])                                # int 21h
    assert len(code) == name_at - 0x100
    return code + path.encode("ascii") + b"\0"


def screen_lines(memory):
    """The text screen's lines, trailing blanks left out."""
    columns, _ = TEXT_SCREEN
    text = memory[::2].decode("cp437")
    return [text[i:i + columns].rstrip() for i in range(0, len(text), columns)]


def dos_screen(text):
    """What the program writes to a redirected standard output for `text`."""
    return text.replace("\n", "\r\n").encode("latin-1")


class Result:
    """One case afterwards: screen bytes, QUELT.INI (None if not a plain file),
    status; for a batch file, the lines of the text screen it left."""

    def __init__(self, screen, ini, status, shown=None):
        self.screen, self.ini, self.status, self.shown = screen, ini, status, shown


class DosBox:
    """One start of DOSBox: add the cases, prepare their folders, then run().

    `user` runs DOSBox as that uid, with the whole drive owned by it, so that
    the host's file modes apply (root writes a read-only file anyway).
    `audio` records DOSBox's sound output, PC speaker included.
    `resident` is a .COM program that the batch runs first and that stays
    resident through every case, to make the machine look older.
    """

    def __init__(self, user=None, audio=False, resident=None):
        self.user, self.audio, self.resident = user, audio, resident
        self.root = tempfile.mkdtemp(prefix="queltcfg-dos-")
        self.drive = os.path.join(self.root, "c")
        os.makedirs(os.path.join(self.drive, "IO"))
        shutil.copy(PROGRAM, os.path.join(self.drive, "QUELTCFG.COM"))
        self.cases = []
        self.images = {}  # case: (its drive, its image)
        self.sound = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        # Files a case made unwritable, or a folder it locked, still go.
        for folder, dirs, _ in os.walk(self.root):
            for d in dirs:
                os.chmod(os.path.join(folder, d), 0o755)
        shutil.rmtree(self.root, ignore_errors=True)

    def add(self, name, keys):
        """A run with `keys` on standard input; returns its folder on the host."""
        return self._add(name, "KEY", keys)

    def add_typed(self, name, keys):
        """A run with `keys` (BIOS key words) typed ahead at the keyboard."""
        return self._add(name, "COM", keyboard_filler(keys))

    def add_from_nul(self, name):
        """A run with the NUL device on standard input."""
        return self._add(name, "NUL")

    def add_on_image(self, name, keys, contents=None):
        """A run with `keys` on standard input in the root folder of a FAT
        floppy image, formatted or with these bytes; returns the image, for
        the case to fill."""
        self._add(name, "KEY", keys)
        case = self.cases[-1][1]
        image = FatImage(self._io(case, "IMG"), contents)
        self.images[case] = (IMAGE_DRIVES[len(self.images)], image)
        return image

    def add_batch(self, name, text):
        """A batch file, run with CALL in its folder on a cleared screen,
        QUELTCFG.COM on the path; the result has the screen it left."""
        return self._add(name, "BAT", text.replace("\n", "\r\n").encode("ascii"))

    def _add(self, name, kind, data=None):
        case = f"R{len(self.cases) + 1}"
        folder = os.path.join(self.drive, case)
        os.mkdir(folder)
        if data is not None:
            with open(self._io(case, kind), "wb") as f:
                f.write(data)
        self.cases.append((name, case, kind))
        return folder

    def run(self):
        """Runs every case; returns {name: Result}."""
        batch = ["@ECHO OFF", "SET PATH=Z:\\;C:\\"]
        if self.resident is not None:
            with open(os.path.join(self.drive, "IO", "RESIDENT.COM"), "wb") as f:
                f.write(self.resident)
            batch.append("\\IO\\RESIDENT.COM")
        batch += [f"IMGMOUNT {drive} \\IO\\{case}.IMG -t floppy > NUL"
                  for case, (drive, _) in self.images.items()]
        for _, case, kind in self.cases:
            batch.append(f"CD \\{case}")
            if case in self.images:
                io = f"C:\\IO\\{case}"
                batch += [f"{self.images[case][0]}:",
                          f"C:\\QUELTCFG.COM < {io}.KEY > {io}.SCR", "C:"]
            elif kind == "BAT":
                with open(os.path.join(self.drive, "IO", f"{case}S.COM"), "wb") as f:
                    f.write(screen_dumper(f"\\IO\\{case}.SCN"))
                batch += ["CLS", f"CALL \\IO\\{case}.BAT", f"\\IO\\{case}S.COM"]
            elif kind == "KEY":
                batch.append(f"\\QUELTCFG.COM < \\IO\\{case}.KEY > \\IO\\{case}.SCR")
            elif kind == "NUL":
                batch.append(f"\\QUELTCFG.COM < NUL > \\IO\\{case}.SCR")
            else:
                batch += [f"\\IO\\{case}.COM", f"\\QUELTCFG.COM > \\IO\\{case}.SCR"]
            batch.append(f"CALL \\STATUS.BAT \\IO\\{case}.RC")
        batch.append("CD \\")
        self._write("RUN.BAT", "\r\n".join(batch) + "\r\n")
        self._write("STATUS.BAT", STATUS_BAT)
        conf = os.path.join(self.root, "dosbox.conf")
        with open(conf, "w") as f:
            f.write(CONF.format(nosound="false" if self.audio else "true"))
        self._start(conf)
        if self.audio:
            with open(os.path.join(self.root, "audio.raw"), "rb") as f:
                self.sound = array.array("h", f.read())
        return {name: self._result(case) for name, case, _ in self.cases}

    def _start(self, conf):
        env = dict(os.environ, HOME=self.root, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
        if self.audio:
            # The disk writer sleeps this many milliseconds between blocks;
            # its default is far slower than DOSBox makes sound.
            env.update(SDL_AUDIODRIVER="disk", SDL_DISKAUDIODELAY="10",
                       SDL_DISKAUDIOFILE=os.path.join(self.root, "audio.raw"))
        cmd = ["dosbox", "-conf", conf, "-c", f"mount c {self.drive}", "-c", "c:",
               "-c", "call run.bat", "-c", "exit"]
        if self.user is not None:
            self._give_to(self.user)
            cmd = as_user(self.user, cmd)
        log_path = os.path.join(self.root, "dosbox.log")
        with open(log_path, "wb") as log:
            proc = subprocess.Popen(cmd, env=env, stdin=subprocess.DEVNULL, stdout=log,
                                    stderr=subprocess.STDOUT, start_new_session=True)
            try:
                rc = proc.wait(START_TIMEOUT)
            except subprocess.TimeoutExpired:
                os.killpg(proc.pid, signal.SIGKILL)
                proc.wait()
                rc = None
        if rc != 0:
            with open(log_path, "rb") as f:
                log_text = f.read().decode("latin-1")
            what = (f"did not end within {START_TIMEOUT} s and was killed (a run that never"
                    f" ends?)" if rc is None else f"ended with status {rc}")
            names = ", ".join(name for name, _, _ in self.cases)
            raise AssertionError(f"DOSBox {what}, running: {names}; its output:\n{log_text}")

    def _give_to(self, uid):
        for folder, dirs, files in os.walk(self.root):
            for name in [folder] + [os.path.join(folder, n) for n in dirs + files]:
                os.lchown(name, uid, uid)

    def _result(self, case):
        screen = self._read(self._io(case, "SCR"))
        rc = self._read(self._io(case, "RC"))
        status = int(rc.strip()[3:]) if rc and rc.startswith(b"RC=") else None
        memory = self._read(self._io(case, "SCN"))
        if case in self.images:
            held = self.images[case][1].held("QUELT.INI")
            ini = held if isinstance(held, bytes) else None
        else:
            ini = self._read(os.path.join(self.drive, case, "QUELT.INI"))
        return Result(screen, ini, status, None if memory is None else screen_lines(memory))

    def _io(self, case, kind):
        return os.path.join(self.drive, "IO", f"{case}.{kind}")

    def _write(self, name, text):
        with open(os.path.join(self.drive, name), "w", newline="") as f:
            f.write(text)

    @staticmethod
    def _read(path):
        try:
            if not stat.S_ISREG(os.lstat(path).st_mode):
                return None
        except FileNotFoundError:
            return None
        with open(path, "rb") as f:
            return f.read()


def write_ini(folder, data, mode=None):
    path = os.path.join(folder, "QUELT.INI")
    with open(path, "wb") as f:
        f.write(data)
    if mode is not None:
        os.chmod(path, mode)
