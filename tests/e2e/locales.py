"""A Latin-1 German locale for the tests, generated into a directory of their
own (LOCPATH), so that the machine's locales stay as they are."""
import os
import shutil
import subprocess
import tempfile

LATIN1 = "de_DE.ISO-8859-1"


def latin1_locales(test):
    """A directory holding de_DE.ISO-8859-1, removed when `test` ends."""
    locales = tempfile.mkdtemp(prefix="locales-")
    test.addCleanup(shutil.rmtree, locales, ignore_errors=True)
    subprocess.run(["localedef", "-i", "de_DE", "-f", "ISO-8859-1", os.path.join(locales, LATIN1)],
                   check=True, capture_output=True, timeout=60)
    return locales
