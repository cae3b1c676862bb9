"""A release: every file a user downloads, in BUILD/release/.

    python3 -m scripts.release SOURCE_DIR BUILD_DIR  (in SOURCE_DIR, after `make build`)

    queltcfg-VERSION-x86_64-linux.tar.gz   queltcfg for Linux, one archive
    queltcfg-VERSION-aarch64-linux.tar.gz  for each processor
    queltcfg-VERSION-windows-x86_64.zip    queltcfg.exe (make windows-package)
    QUELTCFG.ZIP                           QUELTCFG.COM for FreeDOS (make dos-package)
    *.deb                                  the Debian packages of this machine
    SHA256SUMS                             the checksum of each of them
    NAME.sha256                            beside each, its checksum alone

Each Linux archive is one folder, queltcfg-VERSION-TARGET/, laid out as a
prefix: the program and its player where `make install` puts them, the
manual page, and in share/doc/queltcfg/ the README for Linux users
(platform/posix/README), the licence and the changes. The version is the
banner's. Every date is the release's, from debian/changelog, and nothing
of the build's folder, time, user or umask reaches a file, so that two
releases of one tree are the same bytes.
"""
import gzip
import hashlib
import io
import os
import shutil
import subprocess
import sys
import tarfile

from scripts.dos_package import source_files, version
from scripts.package_zip import release

# The toolchain each Linux target is built with, for the program and for
# its player ("" is this machine's own compiler): the program linked
# statically against musl; the player, which loads libasound, dynamically
# against glibc, the C library that libasound is built for.
TARGETS = {
    "x86_64": {"program": "cmake/musl-x86_64.cmake", "player": ""},
    "aarch64": {"program": "cmake/musl-aarch64.cmake", "player": "tests/arm64/toolchain.cmake"},
}
# Each part's target. An archive holds what the program's build installs
# (the program and the manual page), and the player where its own build
# installs it: what that build installs beyond the program's; and the texts
# from the tree.
BUILT = {"program": "queltcfg", "player": "queltcfg-sound"}
DOCUMENTS = {"share/doc/queltcfg/README": "platform/posix/README",
             "share/doc/queltcfg/LICENSE": "LICENSE",
             "share/doc/queltcfg/CHANGES": "CHANGES"}
# The zips, from the build's own targets.
ZIP_TARGETS = ["windows_package", "dos_package"]
SUMS = "SHA256SUMS"
SUM_SUFFIX = ".sha256"


def run(command, **options):
    subprocess.run(command, check=True, stdin=subprocess.DEVNULL, **options)


def shell_environment(**added):
    """The environment as a user's shell has it, without what a make that
    runs this would hand on to the builds inside it."""
    environment = {k: v for k, v in os.environ.items()
                   if k not in ("MAKEFLAGS", "MFLAGS", "MAKELEVEL")}
    return dict(environment, **added)


def installed_build(source, build, toolchain, targets):
    """The `targets` built with `toolchain` in a build tree of their own,
    and installed, stripped, into a stage beside it; returns the stage."""
    # Named by the toolchain's file: release-cmake-musl-x86_64, release-host.
    name = os.path.splitext(toolchain)[0].replace("/", "-") if toolchain else "host"
    tree = os.path.join(build, "release-" + name)
    stage = tree + "-stage"
    configure = ["cmake", "-S", source, "-B", tree, "-DCMAKE_BUILD_TYPE=Release",
                 "-DBUILD_TESTING=OFF"]
    if toolchain:
        configure.append("-DCMAKE_TOOLCHAIN_FILE=" + os.path.join(source, toolchain))
    run(configure, stdout=subprocess.DEVNULL)
    run(["cmake", "--build", tree, "--parallel", "--target", *sorted(targets)],
        stdout=subprocess.DEVNULL)
    shutil.rmtree(stage, ignore_errors=True)
    run(["cmake", "--install", tree, "--prefix", stage, "--component", "queltcfg", "--strip"],
        stdout=subprocess.DEVNULL)
    return stage


def staged_files(stage):
    """The paths of every file installed in the stage, from its top."""
    return sorted(os.path.relpath(os.path.join(folder, name), stage)
                  for folder, _, names in os.walk(stage) for name in names)


def tar_entry(name, date, data=None, executable=False):
    entry = tarfile.TarInfo(name)
    entry.mtime = int(date.timestamp())
    entry.uid = entry.gid = 0
    entry.uname = entry.gname = ""
    if data is None:
        entry.type = tarfile.DIRTYPE
        entry.mode = 0o755
    else:
        entry.size = len(data)
        entry.mode = 0o755 if executable else 0o644
    return entry


def write_tar_gz(output, top, date, files, programs):
    """The archive `output` of `files` (data by path) under the folder
    `top`, those named in `programs` executable: each folder an entry of
    its own, names in order, owner 0, the release's date, fixed modes and a
    gzip header with no name and no time."""
    folders = {top}
    for path in files:
        parts = path.split("/")[:-1]
        folders |= {"/".join([top] + parts[:n]) for n in range(1, len(parts) + 1)}
    entries = {folder: None for folder in folders}
    entries.update({f"{top}/{path}": data for path, data in files.items()})
    tar = io.BytesIO()
    with tarfile.open(fileobj=tar, mode="w", format=tarfile.USTAR_FORMAT) as archive:
        for name in sorted(entries):
            data = entries[name]
            if data is None:
                # A folder's name ends in "/", as tar writes it.
                archive.addfile(tar_entry(name + "/", date))
            else:
                executable = name[len(top) + 1:] in programs
                archive.addfile(tar_entry(name, date, data, executable), io.BytesIO(data))
    partial = output + ".part"
    with open(partial, "wb") as f, gzip.GzipFile(filename="", mode="wb", fileobj=f,
                                                 compresslevel=9, mtime=0) as packed:
        packed.write(tar.getvalue())
    os.replace(partial, output)


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def linux_archives(source, build, output, date):
    # Each toolchain's build once, with every target asked of it; queltcfg
    # in each, as the install takes it with the player.
    targets = {}
    for toolchains in TARGETS.values():
        for part, toolchain in toolchains.items():
            targets.setdefault(toolchain, {BUILT["program"]}).add(BUILT[part])
    stages = {toolchain: installed_build(source, build, toolchain, built)
              for toolchain, built in targets.items()}
    for target, toolchains in TARGETS.items():
        files, programs = {}, set()
        for part in ("program", "player"):
            stage = stages[toolchains[part]]
            for path in staged_files(stage):
                if path not in files:
                    files[path] = read_bytes(os.path.join(stage, path))
                    if os.stat(os.path.join(stage, path)).st_mode & 0o111:
                        programs.add(path)
        for path, original in DOCUMENTS.items():
            files[path] = read_bytes(os.path.join(source, original))
        top = f"queltcfg-{version(source)}-{target}-linux"
        write_tar_gz(os.path.join(output, top + ".tar.gz"), top, date, files, programs)


def copy_tree(source, destination, files=None):
    """The tree's own files (scripts.dos_package.source_files), or `files`
    of them, copied to `destination`, a new folder, as a fresh clone holds
    them."""
    for path in source_files(source) if files is None else files:
        os.makedirs(os.path.join(destination, os.path.dirname(path)), exist_ok=True)
        shutil.copy2(os.path.join(source, path), os.path.join(destination, path))


def debian_packages(source, folder, options, environment=None):
    """dpkg-buildpackage -us -uc OPTIONS in a copy of the tree at
    FOLDER/queltcfg, as dpkg-buildpackage writes its packages beside the
    tree; returns what it printed. A failure raises RuntimeError with the
    end of that."""
    tree = os.path.join(folder, "queltcfg")
    copy_tree(source, tree)
    done = subprocess.run(["dpkg-buildpackage", "-us", "-uc", *options], cwd=tree,
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True,
                          env=shell_environment(**(environment or {})))
    if done.returncode != 0:
        raise RuntimeError(f"dpkg-buildpackage {' '.join(options)} failed:\n{done.stdout[-3000:]}")
    return done.stdout


def released_debian_packages(source, build, output, date):
    """The packages of this machine's architecture and queltcfg-dos, with
    the release's date for every file (dpkg-buildpackage reads it from
    SOURCE_DATE_EPOCH); not the .buildinfo or .changes, which carry the
    build's own date."""
    folder = os.path.join(build, "release-debian")
    shutil.rmtree(folder, ignore_errors=True)
    debian_packages(source, folder, ["-b"], {"SOURCE_DATE_EPOCH": str(int(date.timestamp()))})
    for name in sorted(os.listdir(folder)):
        if name.endswith(".deb"):
            shutil.copy(os.path.join(folder, name), output)


def zips(source, build, output):
    run(["cmake", "--build", build, "--target", *ZIP_TARGETS])
    for name in (f"queltcfg-{version(source)}-windows-x86_64.zip", "QUELTCFG.ZIP"):
        shutil.copy(os.path.join(build, name), output)


def write_sums(output):
    """SHA256SUMS, the checksum of every released file, and beside each file
    NAME.sha256, its line alone: both in the form that `sha256sum -c`
    reads, GNU's, busybox's and `shasum -a 256 -c` alike."""
    lines = []
    for name in sorted(os.listdir(output)):
        line = f"{hashlib.sha256(read_bytes(os.path.join(output, name))).hexdigest()}  {name}\n"
        with open(os.path.join(output, name + SUM_SUFFIX), "w") as f:
            f.write(line)
        lines.append(line)
    with open(os.path.join(output, SUMS), "w") as f:
        f.write("".join(lines))


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__.split("\n\n")[1])
    source, build = (os.path.abspath(path) for path in sys.argv[1:])
    date, _ = release(source)
    output = os.path.join(build, "release")
    shutil.rmtree(output, ignore_errors=True)
    os.makedirs(output)
    linux_archives(source, build, output, date)
    zips(source, build, output)
    released_debian_packages(source, build, output, date)
    write_sums(output)
    for name in sorted(os.listdir(output)):
        print(f"{os.path.getsize(os.path.join(output, name)):>9}  {os.path.join(output, name)}")


if __name__ == "__main__":
    main()
