"""The Windows programs of the build, run under wine64.

The build makes one wine prefix for all of its tests (python3 -m
tests.windows.wine make), and ends its server at the end (... end); wine's
own messages stay off the output (WINEDEBUG=-all), and a chirp that reaches
a sound device plays into ALSA's null device.
"""
import concurrent.futures
import os
import subprocess
import sys

BUILD = os.path.abspath(os.environ.get("QUELTCFG_BUILD", "build"))
WINE = os.environ.get("QUELTCFG_WINE", "/usr/lib/wine/wine64")
WINESERVER = os.path.join(os.path.dirname(WINE), "wineserver")
PREFIX = os.path.join(BUILD, "wine-prefix")
PROGRAM = os.path.join(BUILD, "queltcfg.exe")
TEST_PROGRAMS = os.path.join(BUILD, "windows", "tests")
TEST_BUILD = os.path.join(TEST_PROGRAMS, "queltcfg-test.exe")
KEY_PROBE = os.path.join(TEST_PROGRAMS, "key_probe.exe")
DRIVER = os.path.join(TEST_PROGRAMS, "console_driver.exe")
HOLDER = os.path.join(TEST_PROGRAMS, "file_holder.exe")
SILENT_ALSA = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                           "posix", "silent-alsa.conf")


def environment(**extra):
    env = dict(os.environ, WINEPREFIX=PREFIX, WINEDEBUG="-all", ALSA_CONFIG_PATH=SILENT_ALSA)
    env.pop("DISPLAY", None)
    env.update(extra)
    return env


def windows_path(path):
    """A Linux path as a wine program names it: on drive Z:."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def run(program, keys=b"", cwd=None, env=None, argv=(), timeout=120):
    """(standard output, standard error, status) of one run with `keys`
    on a pipe."""
    done = subprocess.run([WINE, program, *argv], input=keys, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, cwd=cwd, env=environment(**(env or {})),
                          timeout=timeout)
    return done.stdout, done.stderr, done.returncode


def run_all(cases, workers=8):
    """run(*case) for each case, side by side: wine takes its time to start.
    The results in the cases' order."""
    with concurrent.futures.ThreadPoolExecutor(workers) as pool:
        return list(pool.map(lambda case: run(*case), cases))


def make_prefix():
    if not os.path.isdir(os.path.join(PREFIX, "drive_c")):
        subprocess.run([WINE, "wineboot", "--init"], env=environment(), check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run([WINESERVER, "-w"], env=environment(), check=True)


def end_server():
    subprocess.run([WINESERVER, "-k"], env=environment(), stderr=subprocess.DEVNULL)


if __name__ == "__main__":
    {"make": make_prefix, "end": end_server}[sys.argv[1]]()
