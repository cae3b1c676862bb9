"""README.TXT's examples as a Windows user follows them, in the README's own
layout: queltcfg.exe in C:\\TOOLS and QUELT in C:\\DOSGAMES\\QUELT of the wine
prefix. Each cmd example runs as it stands, as a batch file of wine's cmd,
which starts on drive Z:, another drive than C:; PowerShell does not run
under wine, so its examples are read."""
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from tests.dos.dosbox import dos_screen
from tests.expected import EARLIER, RUNS
from tests.windows.test_console import closing_line
from tests.windows.wine import PREFIX, PROGRAM, WINE, environment

SOURCE = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
README = os.path.join(SOURCE, "platform", "windows", "README.TXT")
DRIVE_C = os.path.join(PREFIX, "drive_c")
QUELT_FOLDER = os.path.join(DRIVE_C, "DOSGAMES", "QUELT")
TOOLS = os.path.join(DRIVE_C, "TOOLS")
# The key that an example without keys of its own is given, as typed.
TYPED = b"Y"


def readme():
    with open(README) as f:
        return f.read()


def examples(shell):
    """Each example for the shell: its lines, as the README sets them, the
    first after "  SHELL:" and the others under it."""
    found, lines, column = [], None, 0
    for line in readme().split("\n"):
        head = re.match(r"  (cmd|PowerShell):( +)", line)
        if head:
            lines, column = ([] if head.group(1) == shell else None), len(head.group(0))
            if lines is not None:
                found.append(lines)
                lines.append(line[column:])
        elif lines is not None and line.startswith(" " * column) and line.strip():
            lines.append(line[column:])
        else:
            lines = None
    return found


def keys_of(example):
    """The keys an example gives the program: those it echoes, or else the
    one typed."""
    echoed = re.search(r"^echo (\w+)(?:\||> )", "\n".join(example), re.M)
    return echoed.group(1).encode() if echoed else TYPED


def run_of(keys):
    run, = [r for r in RUNS if r.keys == keys]
    return run


class CmdExamples(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        os.makedirs(TOOLS, exist_ok=True)
        shutil.copy(PROGRAM, os.path.join(TOOLS, "queltcfg.exe"))
        cls.addClassCleanup(shutil.rmtree, TOOLS, True)
        cls.addClassCleanup(shutil.rmtree, os.path.dirname(QUELT_FOLDER), True)

    def run_example(self, example, earlier, read_only=False):
        """(output, QUELT.INI afterwards) of the example run from a fresh
        folder on Z:, over a QUELT.INI holding `earlier`."""
        shutil.rmtree(QUELT_FOLDER, True)
        os.makedirs(QUELT_FOLDER)
        ini = os.path.join(QUELT_FOLDER, "QUELT.INI")
        with open(ini, "wb") as f:
            f.write(earlier)
        if read_only:
            os.chmod(ini, 0o444)
        scripts = self.enterContext(tempfile.TemporaryDirectory(prefix="queltcfg-example-"))
        batch = os.path.join(scripts, "EXAMPLE.BAT")
        with open(batch, "wb") as f:
            f.write("".join(line + "\r\n" for line in example).encode("ascii"))
        on_z = self.enterContext(tempfile.TemporaryDirectory(prefix="queltcfg-on-z-"))
        # /q: cmd does not echo the commands, only what they write.
        done = subprocess.run([WINE, "cmd", "/q", "/c", "Z:" + batch.replace("/", "\\")],
                              input=TYPED, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              cwd=on_z, env=environment(), timeout=120)
        # Nothing lands in the folder cmd started in, nor beside the program.
        self.assertEqual(os.listdir(on_z), [])
        self.assertEqual(os.listdir(TOOLS), ["queltcfg.exe"])
        with open(ini, "rb") as f:
            return done.stdout, f.read()

    def test_each_stores_its_keys_in_quelts_folder(self):
        self.assertTrue(examples("cmd"))
        for example in examples("cmd"):
            with self.subTest(example[-1]):
                run = run_of(keys_of(example))
                out, stored = self.run_example(example, EARLIER)
                self.assertIn(dos_screen(run.screen), out)
                self.assertEqual(stored, run.record)
                self.assertNotRegex(out, rb"not stored|not recognized")

    def test_a_status_check_tells_of_a_run_that_stored_nothing(self):
        """A read-only QUELT.INI, refused at the start with status 255."""
        checked = [e for e in examples("cmd") if any(l.startswith("if errorlevel") for l in e)]
        self.assertTrue(checked)
        for example in checked:
            with self.subTest(example[-1]):
                said = re.match(r"if errorlevel 1 echo (.*)", example[-1]).group(1)
                out, stored = self.run_example(example, EARLIER, read_only=True)
                self.assertIn(b"Can't create QUELT.INI.", out)
                self.assertIn(said.encode(), out)
                self.assertEqual(stored, EARLIER)


class PowerShellExamples(unittest.TestCase):
    """Read, in the layout the cmd examples use."""

    def test_each_goes_to_quelts_folder_and_calls_the_program_by_its_path(self):
        cmd = examples("cmd")
        folder, = {re.match(r"cd /d (.*)", l).group(1) for e in cmd for l in e if l.startswith("cd ")}
        program, = {re.search(r"(\S+\\queltcfg\.exe)", l).group(1) for e in cmd for l in e
                    if re.search(r"\S+\\queltcfg\.exe", l)}
        self.assertTrue(examples("PowerShell"))
        for example in examples("PowerShell"):
            with self.subTest(example[-1]):
                self.assertEqual(example[0], f"Set-Location {folder}")
                calls = [l for l in example if "queltcfg" in l]
                self.assertTrue(calls)
                for call in calls:
                    # The call operator, as PowerShell runs a program by a
                    # path; a bare name or .\ would look elsewhere.
                    self.assertRegex(call, r"(^|\| )& " + re.escape(program) + "$")

    def test_a_status_check_reads_the_programs_exit_status(self):
        checks = [l for e in examples("PowerShell") for l in e if l.startswith("if ")]
        self.assertTrue(checks)
        for check in checks:
            self.assertRegex(check, r"^if \(\$LASTEXITCODE -ne 0\) \{ '[^']+' \}$")


class Texts(unittest.TestCase):
    def test_the_window_of_its_own_is_quoted_as_the_program_says_it(self):
        line = closing_line().strip()
        with open(os.path.join(SOURCE, "doc", "queltcfg.1")) as f:
            manual = f.read()
        for name, text, quoted in (("README.TXT", readme(), f'"{line}"'),
                                   ("the manual", manual, rf"\(lq{line}\(rq")):
            with self.subTest(name):
                self.assertTrue(quoted in text, f"{name} does not quote {quoted}")


if __name__ == "__main__":
    unittest.main()
