"""Commands a test runs as a user would at the shell, not as a part of the
make that runs the tests (whose jobserver and flags would reach them)."""
import os
import subprocess


def user_environment():
    return {k: v for k, v in os.environ.items() if k not in ("MAKEFLAGS", "MFLAGS", "MAKELEVEL")}


def run_or_fail(command, cwd=None, environment=None):
    """Runs `command` with no input, with `environment` added to the
    user's; returns what it printed, and a failure raises, showing it."""
    done = subprocess.run(command, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True,
                          env=dict(user_environment(), **(environment or {})))
    if done.returncode != 0:
        raise AssertionError(" ".join(command) + " failed:\n" + done.stdout[-3000:])
    return done.stdout
