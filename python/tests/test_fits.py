# SPDX-License-Identifier: Apache-2.0
"""The fits and the radial model: the same figures as radialwarp-fit's JSON, the same messages."""

import json

import numpy as np
import pytest

import radialwarp
from conftest import run


def lens_pairs(count, a, b, seed):
    """Pairs of a warp with coefficients a and b at random points, with a little noise."""
    rng = np.random.default_rng(seed)
    uv = rng.random((count, 2))
    offset = uv - 0.5
    r = 2.0 * np.hypot(offset[:, 0], offset[:, 1])
    scale = radialwarp.warp_radius(r, a, b) / r
    source = 0.5 + offset * scale[:, None] + rng.normal(0.0, 1e-4, (count, 2))
    return np.hstack([uv, source])


def test_warp_radius_is_the_models_cubic_in_double_over_arrays():
    r = np.linspace(0.0, 1.5, 7)
    a = np.array([[0.5], [-0.1]])
    # The radial model's own order of operations (Horner's), so the bits agree.
    expected = ((r * -0.45 + a) * r + 1.0) * r
    got = radialwarp.warp_radius(r, a, -0.45)
    assert got.shape == (2, 7)
    assert got.dtype == np.float64
    np.testing.assert_array_equal(got, expected)
    assert radialwarp.warp_radius(1.0, 0.5, -0.45) == pytest.approx(1.05, abs=1e-15)


@pytest.mark.parametrize("size", [None, (1920, 1080)])
def test_fit_pairs_gives_the_commands_json(fit_command, work, size):
    pairs = lens_pairs(200, -0.08, 0.01, seed=7)
    path = work / "pairs.txt"
    np.savetxt(path, pairs, fmt="%.17g")
    args = [fit_command, "--pairs", path, "--json"]
    if size:
        args += ["--size", f"{size[0]}x{size[1]}"]
    status, out, err = run(*args)
    assert status == 0, err
    expected = json.loads(out)
    got = radialwarp.fit_pairs(pairs, size=size).to_dict()
    # The only field that differs is the name the pairs came by.
    assert got.pop("pairs_file") != expected.pop("pairs_file")
    assert got == expected
    assert abs(got["first_order"] + 0.08) < 1e-3


@pytest.mark.parametrize(
    "coefficients, extra",
    [((0.5, -0.45), []), ((-0.1, 0.02), ["--size", "2048x1152"]), ((0.2, 0.0), ["--range", "0.5"])],
)
def test_invert_gives_the_commands_json(fit_command, coefficients, extra):
    status, out, err = run(fit_command, "--invert", *coefficients, *extra, "--json")
    assert status == 0, err
    kwargs = {}
    if "--size" in extra:
        kwargs["size"] = (2048, 1152)
    if "--range" in extra:
        kwargs["range"] = 0.5
    result = radialwarp.invert(*coefficients, **kwargs)
    assert result.to_dict() == json.loads(out)
    assert result.range["from"] == 0
    assert isinstance(result.max_error.uv, float)


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: radialwarp.fit_pairs([[0.5, 0.5, 0.5, 0.5]]), r"^pairs: the only pair is at the centre"),
        (lambda: radialwarp.fit_pairs([[0.1, 0.2, 0.3, float("nan")]]), r"^pairs:1: not a finite number"),
        (lambda: radialwarp.fit_pairs(np.zeros((3, 3))), r"^pairs: expected an array of shape \(N, 4\)"),
        (lambda: radialwarp.invert(float("inf"), 0.0), r"^--invert: expected a finite number"),
        (lambda: radialwarp.invert(0.5, -0.45, range=-1.0), r"^--range: "),
        (lambda: radialwarp.fit_pairs(lens_pairs(20, 0.1, 0.0, 1), size=(0, 10)), r"^--size: "),
    ],
)
def test_fit_errors_are_value_errors_with_the_commands_message(call, message):
    with pytest.raises(ValueError, match=message) as raised:
        call()
    assert "\n" not in str(raised.value)


def test_the_stub_names_every_function_and_help_is_useful():
    import pathlib
    import re

    stub = (pathlib.Path(__file__).resolve().parents[1] / "radialwarp.pyi").read_text()
    functions = {name for name in dir(radialwarp) if callable(getattr(radialwarp, name)) and not name.startswith("_")}
    stubbed = set(re.findall(r"^def (\w+)\(", stub, re.M)) | set(re.findall(r"^class (\w+)\(", stub, re.M))
    assert functions == stubbed
    for name in functions - {"Result"}:
        doc = getattr(radialwarp, name).__doc__
        assert doc and len(doc) > 150, name


LENS = ("Canon", "Canon EF 24mm f/1.4L II USM")


@pytest.mark.parametrize("canvas", [None, "diagonal"])
def test_fit_lens_gives_the_commands_json_and_warns_as_it_does(fit_command, canvas):
    args = ["--lens", *LENS, "--focal", "24", "--crop-factor", "1", "--size", "1920x1080"]
    if canvas:
        args += ["--canvas", canvas]
    status, out, err = run(fit_command, *args, "--json")
    assert status == 0, err
    warned = [line.split("warning: ", 1)[1] for line in err.splitlines() if "warning: " in line]
    with pytest.warns(RuntimeWarning) as caught:
        got = radialwarp.fit_lens(*LENS, focal=24, crop_factor=1, size=(1920, 1080), canvas=canvas)
    assert got.to_dict() == json.loads(out)
    assert [str(w.message) for w in caught] == warned


def test_fit_pairs_on_a_canvas_gives_the_commands_json(fit_command, work):
    pairs = lens_pairs(120, -0.05, 0.0, seed=9)
    path = work / "pairs.txt"
    np.savetxt(path, pairs, fmt="%.17g")
    status, out, err = run(fit_command, "--pairs", path, "--size", "1920x1080", "--canvas", "width", "--json")
    assert status == 0, err
    expected = json.loads(out)
    got = radialwarp.fit_pairs(pairs, size=(1920, 1080), canvas="width").to_dict()
    got.pop("pairs_file"), expected.pop("pairs_file")
    assert got == expected


def test_an_unknown_lens_names_the_nearest_ones():
    with pytest.raises(ValueError, match=r'^--lens: "Canon" "EF 24 typo": no such lens .*nearest: "Canon" '):
        radialwarp.fit_lens("Canon", "EF 24 typo", focal=24, crop_factor=1, size=(1920, 1080))
