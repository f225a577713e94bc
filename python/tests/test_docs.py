# SPDX-License-Identifier: Apache-2.0
"""docs/python.md's examples, each run in a folder holding the files they name."""

import os
import pathlib
import re

import numpy as np
import pytest

import radialwarp

DOC = pathlib.Path(__file__).resolve().parents[2] / "docs" / "python.md"


def examples():
    return re.findall(r"```python\n(.*?)```", DOC.read_text(), re.S)


def make_files(folder):
    """Small stand-ins for the plate, its sequence and a lens's pairs that the examples read."""
    rng = np.random.default_rng(11)
    plate = rng.random((54, 96, 3)).astype(np.float16)
    radialwarp.write_image(folder / "plate.exr", plate, metadata={"shot": "sq010"})
    for frame in (1001, 1002, 1003):
        radialwarp.write_image(folder / f"plate.{frame}.exr", plate * (frame - 1000) / 3,
                               metadata={"frame": str(frame)})
    uv = rng.random((100, 2))
    offset = uv - 0.5
    r = 2 * np.hypot(offset[:, 0], offset[:, 1])
    source = 0.5 + offset * (radialwarp.warp_radius(r, -0.08, 0.01) / r)[:, None]
    np.savetxt(folder / "lens.txt", np.hstack([uv, source]))


def test_the_document_has_examples():
    assert len(examples()) == 4


@pytest.mark.parametrize("index", range(4))
def test_example_runs(work, index, monkeypatch):
    make_files(work)
    monkeypatch.chdir(work)
    exec(compile(examples()[index], f"{DOC.name} example {index + 1}", "exec"), {})


def test_the_sequence_example_writes_every_frame_with_its_stamp(work, monkeypatch):
    make_files(work)
    monkeypatch.chdir(work)
    exec(examples()[3], {})
    for frame in (1001, 1002, 1003):
        stamps = radialwarp.read_metadata(work / f"warped.{frame}.exr")["attributes"]
        assert stamps["frame"] == str(frame)
