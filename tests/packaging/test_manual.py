"""The manual page: groff sets it without a complaint, and what it quotes is
what the program shows, its version in the header too."""
import os
import re
import shlex
import subprocess
import unittest

from tests import expected as quelt

HERE = os.path.dirname(os.path.abspath(__file__))

PAGE = os.path.join(HERE, "..", "..", "doc", "queltcfg.1")
WIDTH = 80
# man sets the page to the terminal's width less a margin: an 80-column
# terminal gives 78, and 65 stands for the narrow ones.
WIDTHS = [WIDTH, 78, 65]
# A narrow terminal, for which man itself sets the page.
MANWIDTH = 60

SECTIONS = ["NAME", "SYNOPSIS", "DESCRIPTION", "QUESTIONS", "COLOURS", "KEYS", "SIGNALS",
            "FILE FORMAT", "EXIT STATUS", "DOS", "FILES", "EXAMPLES", "SEE ALSO"]

# The program's own texts that the page quotes, each the first line of one.
QUOTED = [quelt.BANNER, quelt.OFFER, quelt.SAVED, quelt.DISPLAY_Q,
          quelt.MODE_Q.splitlines()[-1], quelt.BEEPER_Q, quelt.TAPE_Q, quelt.BORDER_Q,
          quelt.WHITE_Q, quelt.BLACK_Q_TEXT, quelt.CLASH.split("\n")[2], quelt.CLASH.split("\n")[3],
          quelt.CANT_CREATE, quelt.CANT_WRITE]


def render(width=WIDTH):
    return subprocess.run(["groff", "-t", "-man", "-Tascii", "-ww", "-rHY=0", f"-rLL={width}n",
                           PAGE], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def plain(text):
    """Set text without overstriking, its words one blank apart."""
    return " ".join(re.sub(r".\x08", "", text).split())


def section(heading):
    """One section of the page as set, without its heading, its words one
    blank apart."""
    lines = re.sub(r".\x08", "", render().stdout).splitlines()
    start = lines.index(heading) + 1
    end = next((i for i in range(start, len(lines)) if lines[i] in SECTIONS), len(lines))
    return plain("\n".join(lines[start:end]))


class ManualPage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        done = render()
        cls.lines = re.sub(r".\x08", "", done.stdout).splitlines()
        cls.text = plain(done.stdout)

    def test_sets_without_warnings_within_the_line(self):
        for width in WIDTHS:
            with self.subTest(width=width):
                done = render(width)
                self.assertEqual(done.stderr, "")
                lines = re.sub(r".\x08", "", done.stdout).splitlines()
                too_wide = [line for line in lines if len(line.expandtabs()) > width]
                self.assertEqual(too_wide, [])

    def test_header_gives_the_programs_version(self):
        with open(PAGE, encoding="utf-8") as f:
            header = shlex.split(next(line for line in f if line.startswith(".TH ")))
        self.assertEqual(header[4], quelt.BANNER.split(" - ")[0])

    def test_man_sets_it_for_a_narrow_terminal_without_warnings(self):
        done = subprocess.run(["man", "--warnings=w", "-l", PAGE], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True,
                              env=dict(os.environ, MANWIDTH=str(MANWIDTH), LC_ALL="C.UTF-8"))
        self.assertEqual((done.stderr, done.returncode), ("", 0))
        lines = re.sub(r".\x08", "", done.stdout).splitlines()
        self.assertIn("SYNOPSIS", lines)
        self.assertEqual([line for line in lines if len(line) > MANWIDTH], [])

    def test_has_its_sections_in_order(self):
        headings = [line for line in self.lines if line in SECTIONS]
        self.assertEqual(headings, SECTIONS)

    def test_quotes_the_program_exactly(self):
        for text in QUOTED:
            first_line = next(line for line in text.split("\n") if line)
            with self.subTest(first_line):
                self.assertIn(f'"{plain(first_line)}"', self.text)

    def test_lists_every_colour_with_its_key_and_value(self):
        colours = re.findall(r"([A-P]): (\w+)", quelt.SIXTEEN)
        self.assertEqual(len(colours), 16)
        rows = {}
        for line in self.lines:
            for key, value, name in re.findall(r"\b([A-P])\s+(\d+)\s+([A-Z]+)\b", line):
                rows[key] = (int(value), name)
        self.assertEqual(rows, {key: (ord(key) - ord("A"), name) for key, name in colours})

    def test_states_the_records_and_the_exit_statuses(self):
        default = " ".join(f"{b:02X}" for b in quelt.DEFAULT_RECORD)
        for fact in (default, "six bytes", "seven-byte record", "0 QUELT.INI holds the new record",
                     "255 It does not", "byte for byte"):
            with self.subTest(fact):
                self.assertIn(fact, self.text)


if __name__ == "__main__":
    unittest.main()
