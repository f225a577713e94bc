# SPDX-License-Identifier: Apache-2.0
"""What the module's tests share: the commands they compare against, and a folder in the build tree."""

import os
import pathlib
import shutil
import subprocess

import pytest


def _command(variable):
    path = os.environ.get(variable)
    if not path:
        pytest.fail(f"{variable} is not set: run these tests through ctest")
    return path


@pytest.fixture(scope="session")
def render_command():
    """The radialwarp-render program of the same build."""
    return _command("RADIALWARP_RENDER")


@pytest.fixture(scope="session")
def fit_command():
    """The radialwarp-fit program of the same build."""
    return _command("RADIALWARP_FIT")


@pytest.fixture()
def work(request):
    """An empty folder of the test's own inside the build tree."""
    root = pathlib.Path(_command("RADIALWARP_TEST_DIR"))
    name = "".join(c if c.isalnum() or c in "-_" else "_" for c in request.node.name)[:80]
    folder = root / name
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    return folder


def run(*args, input=None):
    """Runs a command; returns (exit status, standard output, standard error) as text."""
    done = subprocess.run([str(a) for a in args], input=input, capture_output=True, text=True)
    return done.returncode, done.stdout, done.stderr
