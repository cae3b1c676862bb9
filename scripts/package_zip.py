"""What the FreeDOS and the Windows packers (scripts/dos_package.py,
scripts/windows_package.py) share: the tree's files as text, the release's
date from debian/changelog, the manual page set by groff as plain text, text
with CR LF line ends, and a zip whose every file bears the release's date,
so that the same tree always makes the same bytes.
"""
import os
import re
import subprocess
import zipfile
from email.utils import parsedate_to_datetime


def read(source, name):
    with open(os.path.join(source, name), encoding="utf-8") as f:
        return f.read()


def release(source):
    """(datetime, maintainer) of the newest changelog entry."""
    changelog = read(source, "debian/changelog")
    maintainer, date = re.search(r"^ -- (.+?)  (.+)$", changelog, re.M).groups()
    return parsedate_to_datetime(date), maintainer


def manual_page(source):
    """The manual page as a DOS or Windows console can show it: plain text
    at 78 columns, without the overstrikes of bold and underline."""
    return subprocess.run(
        ["groff", "-t", "-man", "-Tascii", "-P-cbou", "-rLL=78n", "-rHY=0",
         os.path.join(source, "doc", "queltcfg.1")],
        stdout=subprocess.PIPE, check=True, text=True).stdout


def cr_lf_text(text, encoding):
    """`text` with CR LF line ends, in `encoding`; a character it has no
    sign for becomes a "?"."""
    return text.replace("\r\n", "\n").replace("\n", "\r\n").encode(encoding, errors="replace")


def add(archive, name, data, date, mode=0o644):
    entry = zipfile.ZipInfo(name, date.timetuple()[:6])
    entry.compress_type = zipfile.ZIP_DEFLATED
    entry.external_attr = mode << 16
    archive.writestr(entry, data)


def write_zip(output, date, files, modes=None):
    """The zip `output` of `files`, a name for each file's data, in order,
    each mode 644 unless `modes` names another; written whole under another
    name first, so that a failed run leaves no part of one."""
    partial = output + ".part"
    with zipfile.ZipFile(partial, "w") as archive:
        for name, data in files.items():
            add(archive, name, data, date, (modes or {}).get(name, 0o644))
    os.replace(partial, output)
