# SPDX-License-Identifier: Apache-2.0
"""Image files from Python: the commands' readers and writer, read back with OpenImageIO."""

import os

import numpy as np
import OpenImageIO as oiio
import pytest

import radialwarp
from conftest import run


def oiio_read(path, format="float"):
    # The samples as stored: OpenImageIO would otherwise premultiply a PNG's colour by its alpha.
    config = oiio.ImageSpec()
    config.attribute("oiio:UnassociatedAlpha", 1)
    image = oiio.ImageInput.open(str(path), config)
    assert image, oiio.geterror()
    pixels = image.read_image(format)
    spec = image.spec()
    image.close()
    return pixels, spec


def noise(shape, dtype, seed=3):
    rng = np.random.default_rng(seed)
    if np.issubdtype(dtype, np.integer):
        return rng.integers(0, np.iinfo(dtype).max + 1, shape, dtype=dtype)
    return rng.random(shape).astype(dtype)


@pytest.mark.parametrize(
    "name, dtype, channels, depth",
    [
        ("float.exr", np.float32, 3, "float"),
        ("half.exr", np.float16, 4, "half"),
        ("codes.png", np.uint8, 3, "8"),
        ("codes16.png", np.uint16, 4, "16"),
        ("codes.tif", np.uint16, 3, "16"),
        ("grey.png", np.uint8, 1, "8"),
    ],
)
def test_written_samples_read_back_the_same_with_openimageio(work, name, dtype, channels, depth):
    array = noise((7, 11, channels), dtype)
    if channels == 4 and np.issubdtype(dtype, np.floating):
        array[..., :3] *= array[..., 3:]  # premultiplied, as float arrays are
    path = work / name
    radialwarp.write_image(path, array, depth=depth)
    format = {np.uint8: "uint8", np.uint16: "uint16", np.float16: "half", np.float32: "float"}[dtype]
    pixels, spec = oiio_read(path, format)
    expected_channels = 3 if channels == 1 else channels
    assert spec.nchannels in (channels, expected_channels)
    if spec.nchannels == channels:
        np.testing.assert_array_equal(pixels.reshape(array.shape), array)
    else:
        np.testing.assert_array_equal(pixels, np.repeat(array, 3, axis=2))


def test_read_image_gives_what_the_renderer_sees(work):
    codes = noise((5, 6, 3), np.uint8)
    path = work / "codes.png"
    radialwarp.write_image(path, codes)
    # Codes as they are in linear (the command's --texture-colorspace linear), else sRGB decoded.
    np.testing.assert_array_equal(radialwarp.read_image(path, colorspace="linear"),
                                  (codes / np.float32(255)).astype(np.float32))
    c = codes / 255.0
    srgb = np.where(c <= 0.04045, c / 12.92, ((c + 0.055) / 1.055) ** 2.4)
    np.testing.assert_allclose(radialwarp.read_image(path), srgb, rtol=0, atol=1e-6)


def test_alpha_is_premultiplied_in_arrays_and_straight_in_png(work):
    rgba = np.array([[[0.5, 0.25, 0.0, 0.5], [0.0, 0.0, 0.0, 0.0]]], np.float32)
    path = work / "alpha.png"
    radialwarp.write_image(path, rgba, depth="16", colorspace="linear")
    pixels, spec = oiio_read(path)
    assert spec.nchannels == 4
    np.testing.assert_allclose(pixels[0, 0], [1.0, 0.5, 0.0, 0.5], atol=1e-4)
    back = radialwarp.read_image(path, colorspace="linear")
    np.testing.assert_allclose(back, rgba, atol=1e-4)
    assert radialwarp.read_image(path, alpha=False).shape == (1, 2, 3)


def test_the_commands_output_reads_as_the_command_wrote_it(render_command, work):
    path = work / "warped.exr"
    status, _, err = run(render_command, "--size", "32x24", "--depth", "float", "-o", path)
    assert status == 0, err
    pixels, _ = oiio_read(path)
    np.testing.assert_array_equal(radialwarp.read_image(path), pixels)
    metadata = radialwarp.read_metadata(path)
    assert metadata["attributes"]["radialWarp:first_order"] == "0.5"
    assert metadata["pixel_aspect"] == 1.0


def test_metadata_is_recorded(work):
    path = work / "stamped.exr"
    radialwarp.write_image(path, np.zeros((2, 2, 3), np.float32), metadata={"shot": "sq010_0040"})
    _, spec = oiio_read(path)
    assert spec.getattribute("shot") == "sq010_0040"
    assert radialwarp.read_metadata(path)["attributes"]["shot"] == "sq010_0040"


@pytest.mark.parametrize(
    "name, kwargs, array, error, message",
    [
        ("x.bmp", {}, np.zeros((2, 2, 3), np.float32), ValueError, r'x\.bmp: unknown image format "\.bmp"'),
        ("x.png", {"depth": "half"}, np.zeros((2, 2, 3), np.float32), ValueError, r"^depth: PNG does not hold depth half$"),
        ("x.png", {"depth": "32"}, np.zeros((2, 2, 3), np.float32), ValueError, r'^depth: expected 8, 10, 12, 16, half or float, got "32"$'),
        ("x.png", {"depth": "12"}, np.zeros((2, 2, 3), np.float32), ValueError, r"^depth: PNG does not hold depth 12$"),
        ("x.png", {"colorspace": "log"}, np.zeros((2, 2, 3), np.float32), ValueError, r"^colorspace: expected auto, srgb or linear"),
        ("x.png", {}, np.zeros((2, 2, 5), np.float32), ValueError, r"^array: an image array is .* not \(2, 2, 5\)$"),
        ("x.png", {}, np.zeros((2, 2, 3), np.int32), ValueError, r"^array: an image array holds uint8, uint16, float16, float32 or float64 samples, not int32$"),
        ("no-such-folder/x.png", {}, np.zeros((2, 2, 3), np.float32), OSError, r'folder ".*no-such-folder" does not exist$'),
    ],
)
def test_a_failed_write_raises_and_leaves_the_old_file(work, name, kwargs, array, error, message):
    path = work / name
    if path.parent.exists():
        path.write_bytes(b"old")
    with pytest.raises(error, match=message) as raised:
        radialwarp.write_image(path, array, **kwargs)
    assert "\n" not in str(raised.value)
    if path.parent.exists():
        assert path.read_bytes() == b"old"
        assert sorted(os.listdir(path.parent)) == [path.name]


@pytest.mark.parametrize(
    "content, message",
    [(None, r"missing\.png: cannot open: No such file or directory$"),
     (b"not an image at all", r"missing\.png: cannot read as an image")],
)
def test_read_errors_are_os_errors_with_the_readers_message(work, content, message):
    path = work / "missing.png"
    if content is not None:
        path.write_bytes(content)
    with pytest.raises(OSError, match=message):
        radialwarp.read_image(path)
