"""QUELTCFG.ZIP, the program packaged for FreeDOS's package tools.

    python3 -m scripts.dos_package SOURCE_DIR QUELTCFG.COM OUTPUT.ZIP  (in SOURCE_DIR)

The layout the FreeDOS installers unpack into their own folders, every name
8.3 and upper case:

    APPINFO/QUELTCFG.LSM       the package's description
    BIN/QUELTCFG.COM           the program
    DOC/QUELTCFG/README.TXT    the note for DOS users (platform/dos/README.TXT)
    DOC/QUELTCFG/LICENSE.TXT   the licence, with DOS line ends
    DOC/QUELTCFG/QUELTCFG.TXT  the manual page, set by groff as plain text
    SOURCE/QUELTCFG/SOURCES.ZIP  the source tree the program is built from

The version is the one in the program's banner (dialogue/run_setup.c),
where the build reads it too. The newest entry of debian/changelog, which
names the same version, gives the date and the maintainer, and the dates of
every file in both archives (scripts/package_zip.py).
"""
import fnmatch
import io
import os
import re
import subprocess
import sys
import textwrap
import zipfile

from scripts.package_zip import add, cr_lf_text, manual_page, read, release, write_zip

KEYWORDS = "quelt, setup, configuration, display, sound, colours"
PLATFORMS = "DOS 2.0 or later, on an 8086 or 8088 and any later processor"
# The note for DOS users, DOS text in the tree already.
DOS_NOTE = "platform/dos/README.TXT"
# An LSM line: the field's name in a column of its own, and the value
# wrapped onto lines indented as far.
LSM_WIDTH = 80
LSM_NAME_COLUMN = 16


def dos_text(text):
    """CR LF line ends, in the code page a DOS console shows by default."""
    return cr_lf_text(text, "cp437")


def version(source):
    """The program's version, from its banner."""
    banner = read(source, "dialogue/run_setup.c")
    return re.search(r'"QUELTCFG ([0-9.]+) [^"]*"', banner).group(1)


def lsm(source, date, maintainer):
    """The LSM record, its fields taken from where the project keeps them:
    the summary is the first paragraph of the note for DOS users."""
    synopsis = re.search(r"^Description: (.+)$", read(source, "debian/control"), re.M).group(1)
    summary = read(source, DOS_NOTE).split("\n\n")[1]
    author = re.search(r"^Copyright: \d+(?:-\d+)? (.+)$", read(source, "debian/copyright"),
                       re.M).group(1)
    policy = read(source, "LICENSE").splitlines()[0].replace(" License", "")
    fields = [("Title", "QUELTCFG"), ("Version", version(source)),
              ("Entered-date", date.strftime("%Y-%m-%d")), ("Description", synopsis),
              ("Summary", summary), ("Keywords", KEYWORDS), ("Author", author),
              ("Maintained-by", maintainer), ("Platforms", PLATFORMS),
              ("Copying-policy", policy)]
    lines = []
    for name, value in fields:
        lines += textwrap.wrap(" ".join(value.split()), LSM_WIDTH,
                               initial_indent=f"{name + ':':<{LSM_NAME_COLUMN}}",
                               subsequent_indent=" " * LSM_NAME_COLUMN,
                               break_long_words=False, break_on_hyphens=False)
    return "Begin3\n" + "".join(line + "\n" for line in lines) + "End\n"


def ignored_patterns(source):
    """The patterns of the tree's .gitignore. This matcher knows the
    ordinary ones alone (a leading or trailing "/", "*", "?" and "[...]",
    which match within one part of a path); git's other syntax is refused
    here rather than read another way than git reads it."""
    patterns = []
    with open(os.path.join(source, ".gitignore"), encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            pattern = line.rstrip("\n")
            if not pattern.strip() or pattern.startswith("#"):
                continue
            if pattern != pattern.strip() or pattern.startswith("!") \
                    or any(word in pattern for word in ("**", "\\", "[^")):
                raise ValueError(f".gitignore, line {number}: {pattern!r}: the packer of the "
                                 f"source zip matches no blank at either end, no \"!\", "
                                 f"\"**\", \"\\\" or \"[^\"")
            patterns.append(pattern)
    return patterns


def is_ignored(relative, is_dir, patterns):
    """Whether .gitignore names this path: a pattern with a "/" before its
    end matches the whole path from the top, part for part; one without
    matches the last part at any depth."""
    parts = relative.split("/")
    for pattern in patterns:
        if pattern.endswith("/"):
            if not is_dir:
                continue
            pattern = pattern[:-1]
        if "/" in pattern:
            wanted = pattern.lstrip("/").split("/")
            if len(wanted) == len(parts) and all(map(fnmatch.fnmatchcase, parts, wanted)):
                return True
        elif fnmatch.fnmatchcase(parts[-1], pattern):
            return True
    return False


def tracked_files(source):
    """The files git tracks in `source`, where it is a git work tree of its
    own; None where it is not, or where there is no git."""
    try:
        done = subprocess.run(["git", "-C", source, "rev-parse", "--show-toplevel"],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        if done.returncode != 0 or not os.path.samefile(done.stdout.strip(), source):
            return None
        listing = subprocess.run(["git", "-C", source, "ls-files", "-z"],
                                 stdout=subprocess.PIPE, check=True).stdout
    except OSError:
        return None
    # A tracked file deleted in the tree is not in it.
    names = [name.decode("utf-8") for name in listing.split(b"\0") if name]
    return sorted(name for name in names if os.path.lexists(os.path.join(source, name)))


def walked_files(source):
    """The tree's files, relative to it, in order: no version control
    folder, nothing .gitignore names, and no build tree wherever it is."""
    patterns = ignored_patterns(source)
    found = []
    for folder, dirs, files in os.walk(source):
        relative = os.path.relpath(folder, source)
        keep = []
        for d in sorted(dirs):
            path = os.path.normpath(os.path.join(relative, d))
            if d == ".git" or is_ignored(path, True, patterns):
                continue
            if os.path.exists(os.path.join(folder, d, "CMakeCache.txt")):
                continue
            keep.append(d)
        dirs[:] = keep
        for name in sorted(files):
            path = os.path.normpath(os.path.join(relative, name))
            if name != ".git" and not is_ignored(path, False, patterns):
                found.append(path)
    return found


def source_files(source):
    """The project's own files, relative to the tree: in a git work tree
    those git tracks, as they stand in the tree; elsewhere (a tree unpacked
    from this very archive) every file but what .gitignore names."""
    tracked = tracked_files(source)
    return walked_files(source) if tracked is None else tracked


def sources_zip(source, date):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as archive:
        for path in source_files(source):
            full = os.path.join(source, path)
            with open(full, "rb") as f:
                add(archive, path, f.read(), date, os.stat(full).st_mode & 0o777)
    return buffer.getvalue()


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__.split("\n\n")[1])
    source, com, output = sys.argv[1:]
    date, maintainer = release(source)
    with open(com, "rb") as f:
        program = f.read()
    write_zip(output, date, {
        "APPINFO/QUELTCFG.LSM": dos_text(lsm(source, date, maintainer)),
        "BIN/QUELTCFG.COM": program,
        "DOC/QUELTCFG/README.TXT": dos_text(read(source, DOS_NOTE)),
        "DOC/QUELTCFG/LICENSE.TXT": dos_text(read(source, "LICENSE")),
        "DOC/QUELTCFG/QUELTCFG.TXT": dos_text(manual_page(source)),
        "SOURCE/QUELTCFG/SOURCES.ZIP": sources_zip(source, date)})


if __name__ == "__main__":
    main()
