# SPDX-License-Identifier: Apache-2.0
"""Renders from Python: the command's values bit for bit, its messages, progress, Ctrl-C, threads."""

import os
import signal
import threading
import warnings

import numpy as np
import OpenImageIO as oiio
import pytest

import radialwarp
from conftest import run


def command_render(render_command, folder, *args, name="command.exr"):
    """The command's float OpenEXR output for these options, as an array."""
    path = folder / name
    status, _, err = run(render_command, *args, "--depth", "float", "-o", path)
    assert status == 0, err
    image = oiio.ImageInput.open(str(path))
    pixels = image.read_image("float")
    image.close()
    return pixels


@pytest.fixture()
def plates(work):
    """A noisy RGB plate in float and 8-bit files, and an RGBA one, with the arrays they hold."""
    rng = np.random.default_rng(5)
    rgb = rng.random((45, 80, 3)).astype(np.float32)
    codes = rng.integers(0, 256, (45, 80, 3), dtype=np.uint8)
    rgba = rng.random((45, 80, 4)).astype(np.float32)
    rgba[..., :3] *= rgba[..., 3:]
    radialwarp.write_image(work / "plate.exr", rgb, depth="float")
    radialwarp.write_image(work / "plate.png", codes)
    radialwarp.write_image(work / "rgba.exr", rgba, depth="float")
    # An element cropped to its data window inside a larger display window.
    spec = oiio.ImageSpec(30, 20, 3, "float")
    spec.x, spec.y, spec.full_x, spec.full_y, spec.full_width, spec.full_height = 40, 10, 0, 0, 80, 45
    out = oiio.ImageOutput.create(str(work / "cropped.exr"))
    assert out.open(str(work / "cropped.exr"), spec) and out.write_image(rgb[:20, :30].copy()) and out.close()
    return {"rgb": rgb, "codes": codes, "rgba": rgba}


# Each row: the command's options, and the same as render()'s keywords.
CASES = [
    ([], {}),
    (["--texture", "{work}/plate.exr", "--first-order", "-0.08", "--second-order", "0.01"],
     {"texture": "{work}/plate.exr", "first_order": -0.08, "second_order": 0.01}),
    (["--texture", "{work}/plate.png", "--fill", "0.1,0.2,0.3", "--samples", "3"],
     {"texture": "{work}/plate.png", "fill": (0.1, 0.2, 0.3), "samples": 3}),
    (["--texture", "{work}/plate.exr", "--fill-texture", "checker", "--inverse", "--size", "64x40"],
     {"texture": "{work}/plate.exr", "fill_texture": "checker", "inverse": True, "size": (64, 40)}),
    (["--texture", "{work}/plate.png", "--filter", "nearest", "--overscan", "0.1", "--texture-colorspace", "linear"],
     {"texture": "{work}/plate.png", "filter": "nearest", "overscan": 0.1, "texture_colorspace": "linear"}),
    (["--texture", "{work}/rgba.exr", "--work", "off"], {"texture": "{work}/rgba.exr", "work": False}),
    (["--texture", "{work}/rgba.exr", "--alpha", "drop"], {"texture": "{work}/rgba.exr", "alpha": False}),
    (["--texture", "uv", "--first-order", "0.3"], {"texture": "uv", "first_order": 0.3}),
    (["--texture", "{work}/plate.exr", "--canvas", "diagonal", "--first-order", "-0.08"],
     {"texture": "{work}/plate.exr", "canvas": "diagonal", "first_order": -0.08}),
    (["--texture", "{work}/plate.exr", "--overscan", "8x4px"], {"texture": "{work}/plate.exr", "overscan": "8x4px"}),
    (["--texture", "{work}/cropped.exr", "--windows", "plate"], {"texture": "{work}/cropped.exr", "windows": "plate"}),
]


@pytest.mark.parametrize("args, kwargs", CASES)
def test_render_equals_the_commands_float_output(render_command, work, plates, args, kwargs):
    args = [a.format(work=work) for a in args]
    kwargs = {k: v.format(work=work) if isinstance(v, str) else v for k, v in kwargs.items()}
    expected = command_render(render_command, work, "--quiet", *args)
    got = radialwarp.render(quiet=True, **kwargs)
    assert got.dtype == np.float32
    assert got.shape == expected.shape
    np.testing.assert_array_equal(got, expected)


@pytest.mark.parametrize("name, array_key", [("plate.exr", "rgb"), ("plate.png", "codes"), ("rgba.exr", "rgba")])
def test_an_array_renders_as_the_file_of_its_samples(work, plates, name, array_key):
    kwargs = {"first_order": 0.2, "second_order": -0.1, "samples": 2, "fill_texture": "checker"}
    from_file = radialwarp.render(str(work / name), **kwargs)
    from_array = radialwarp.render(plates[array_key], **kwargs)
    np.testing.assert_array_equal(from_array, from_file)
    assert from_array.shape[2] == (4 if array_key == "rgba" else 3)


@pytest.mark.parametrize("inverse, canvas", [(False, None), (True, None), (True, "diagonal")])
def test_st_map_equals_the_commands_uv_render(render_command, work, inverse, canvas):
    args = ["--texture", "uv", "--first-order", "-0.08", "--second-order", "0.01", "--size", "96x54"]
    args += (["--inverse"] if inverse else []) + (["--canvas", canvas] if canvas else [])
    expected = command_render(render_command, work, *args)
    got = radialwarp.st_map(first_order=-0.08, second_order=0.01, size=(96, 54), inverse=inverse,
                            canvas=canvas)
    np.testing.assert_array_equal(got, expected)


SCENE = """createNode checker -n board;
createNode radialWarp -n warp;
setAttr warp.first_order 0.25;
connectAttr board.outColor warp.color;
shade warp.outColor;
"""


def test_render_scene_from_text_and_from_a_file_equals_the_command(render_command, work):
    path = work / "board.rws"
    path.write_text(SCENE)
    expected = command_render(render_command, work, "--scene", path, "--size", "50x30")
    np.testing.assert_array_equal(radialwarp.render_scene(SCENE, size=(50, 30)), expected)
    np.testing.assert_array_equal(radialwarp.render_scene(path, size=(50, 30)), expected)


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda w: radialwarp.render(first_order=1e39), ValueError, r"^--first-order: "),
        (lambda w: radialwarp.render(samples=0), ValueError, r"^--samples: "),
        (lambda w: radialwarp.render(filter="cubic"), ValueError, r"^--filter: "),
        (lambda w: radialwarp.render(fill=(0.1, 0.2, 0.3), fill_texture="checker"), ValueError, r"--fill"),
        (lambda w: radialwarp.render(np.zeros((2, 2, 5), np.float32)), ValueError, r"^texture: an image array is"),
        (lambda w: radialwarp.render(3.5), ValueError, r"^texture: expected None, \"checker\", \"uv\", a file name or an image array, got float$"),
        (lambda w: radialwarp.render(str(w / "missing.exr")), OSError, r"missing\.exr: cannot open: No such file or directory$"),
        (lambda w: radialwarp.render_scene("createNode nosuchtype;\n"), ValueError, r"^<scene>:1: "),
        (lambda w: radialwarp.render_scene(w / "missing.rws"), ValueError, r"missing\.rws"),
        (lambda w: radialwarp.render(module=w / "missing.so"), RuntimeError, r"^--module: .*missing\.so"),
        (lambda w: radialwarp.render(progress=5), ValueError, r"^progress: expected None or a callable"),
    ],
)
def test_errors_are_exceptions_with_the_commands_messages(work, call, error, message):
    with pytest.raises(error, match=message) as raised:
        call(work)
    assert "\n" not in str(raised.value)


def test_a_folding_warp_warns_unless_quiet():
    with pytest.warns(RuntimeWarning, match="stops growing"):
        radialwarp.render(first_order=-0.3, second_order=-0.45, size=(8, 8))
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        radialwarp.render(first_order=-0.3, second_order=-0.45, size=(8, 8), quiet=True)


def test_progress_is_reported_up_to_the_total():
    calls = []
    radialwarp.render(size=(256, 256), samples=2, progress=lambda done, total: calls.append((done, total)))
    assert calls, "progress was never called"
    assert calls[-1] == (256 * 256 * 4, 256 * 256 * 4)
    assert all(a[0] <= b[0] for a, b in zip(calls, calls[1:]))


def test_an_exception_in_progress_stops_the_render():
    calls = []

    def progress(done, total):
        calls.append(done)
        raise LookupError("stop here")

    with pytest.raises(LookupError, match="stop here"):
        radialwarp.render(size=(2048, 2048), samples=4, threads=2, progress=progress)
    assert len(calls) == 1


def test_ctrl_c_stops_the_render_between_tiles():
    # Progress into a dict through a built-in method, which runs no Python code: the interrupt is
    # found by the render itself, not by a callable of ours.
    seen = {}
    total = 2048 * 2048 * 16

    def interrupt():
        while not seen:
            threading.Event().wait(0.001)
        os.kill(os.getpid(), signal.SIGINT)

    sender = threading.Thread(target=interrupt)
    sender.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            radialwarp.render(size=(2048, 2048), samples=4, threads=2, progress=seen.__setitem__)
    finally:
        sender.join()
    assert max(seen) < total


def test_the_gil_is_released_while_rendering():
    # A thread that needs the GIL for every tick: with the GIL held through the render (no
    # Python code runs inside it), it would tick only while the render is prepared.
    radialwarp.render(size=(8, 8))  # the module loaded, so that preparing takes next to no time
    ticks = []
    stop = threading.Event()

    def count():
        while not stop.is_set():
            ticks.append(1)
            stop.wait(0.001)

    counter = threading.Thread(target=count)
    counter.start()
    try:
        before = len(ticks)
        radialwarp.render(size=(1024, 1024), samples=4, threads=1)
        during = len(ticks) - before
    finally:
        stop.set()
        counter.join()
    assert during > 20


def test_every_thread_count_gives_the_same_image(plates, work):
    one = radialwarp.render(str(work / "plate.exr"), samples=2, threads=1)
    np.testing.assert_array_equal(radialwarp.render(str(work / "plate.exr"), samples=2, threads=0), one)
