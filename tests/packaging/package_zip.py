"""A package zip made as a user makes it, `make TARGET` in a build of its
own, and the checks of what the DOS and the Windows zips both hold: CR LF
text, and the manual page as plain text."""
import os
import shutil
import tempfile
import zipfile

from tests.packaging.as_a_user import run_or_fail

SOURCE = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
# A DOS console's 80 columns, less the two that some viewers take: the
# width of the manual page as text and of the note for DOS users.
TEXT_WIDTH = 78


def make_package(test_class, target, zip_name):
    """Runs `make TARGET` into a new build, removed when the class's tests
    are done; returns that build's folder and the zip's files by name."""
    scratch = tempfile.mkdtemp(prefix=f"queltcfg-{target}-")
    test_class.addClassCleanup(shutil.rmtree, scratch, True)
    build = os.path.join(scratch, "build")
    run_or_fail(["make", "-C", SOURCE, target, f"BUILD={build}"])
    with zipfile.ZipFile(os.path.join(build, zip_name)) as archive:
        return build, {name: archive.read(name) for name in archive.namelist()}


def assert_cr_lf_text(test, text):
    """Every line, the last one too, ends with CR LF, and no CR or LF
    stands alone."""
    test.assertTrue(text.endswith(b"\r\n"))
    test.assertEqual(text.count(b"\n"), text.count(b"\r\n"))
    test.assertEqual(text.count(b"\r"), text.count(b"\r\n"))


def assert_manual_page_text(test, page, program):
    """The manual page as a console shows it, with the part on `program`:
    ASCII with no overstrikes of bold or underline, that fits the screen."""
    page = page.decode("ascii")
    test.assertIn(program, page)
    test.assertNotIn("\b", page)
    test.assertLessEqual(max(len(line) for line in page.split("\r\n")), TEXT_WIDTH)
