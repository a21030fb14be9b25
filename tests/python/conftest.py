# SPDX-License-Identifier: MIT
"""The brellum package's tests: run by ctest with the build's package on
PYTHONPATH and BRELLUM_BATCH naming the build's brellum-batch, or alone from
the source folder after the quick loop's build:

    PYTHONPATH=build/release/python /usr/bin/python3 -m pytest tests/python
"""

import os
import subprocess

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
BATCH = os.environ.get("BRELLUM_BATCH", os.path.join(ROOT, "build", "release", "brellum-batch"))


def run_batch(arguments, cwd=None):
    """brellum-batch with arguments: (status, standard error as text)."""
    done = subprocess.run([BATCH] + arguments, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE)
    return done.returncode, done.stderr.decode("utf-8", "backslashreplace")


@pytest.fixture
def batch():
    return run_batch
