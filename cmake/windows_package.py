#!/usr/bin/env python3
"""queltcfg-windows-x86_64.zip, queltcfg.exe packaged for Windows users.

    cmake/windows_package.py SOURCE_DIR queltcfg.exe OUTPUT.ZIP

Flat, to be unpacked into a folder of the user's choosing:

    queltcfg.exe    the program
    README.TXT      platform/windows/README.TXT, the Windows user's README
    LICENSE.TXT     the licence
    QUELTCFG.TXT    the manual page, set by groff as plain text

The texts with CR LF line ends. The release's date, from debian/changelog,
dates every file, as in the FreeDOS package (scripts/dos_package.py, whose
readers of the tree this uses).
"""
import os
import sys
import zipfile


def windows_text(text):
    return text.replace("\r\n", "\n").replace("\n", "\r\n").encode("utf-8")


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__.split("\n\n")[1])
    source, exe, output = sys.argv[1:]
    sys.dont_write_bytecode = True  # nothing written into the tree
    sys.path.insert(0, os.path.join(source, "scripts"))
    import dos_package
    date, _ = dos_package.release(source)
    with open(exe, "rb") as f:
        program = f.read()
    partial = output + ".part"
    with zipfile.ZipFile(partial, "w") as archive:
        dos_package.add(archive, "queltcfg.exe", program, date, 0o755)
        for name, text in (
                ("README.TXT", dos_package.read(source, "platform/windows/README.TXT")),
                ("LICENSE.TXT", dos_package.read(source, "LICENSE")),
                ("QUELTCFG.TXT", dos_package.manual_page(source))):
            dos_package.add(archive, name, windows_text(text), date)
    os.replace(partial, output)


if __name__ == "__main__":
    main()
