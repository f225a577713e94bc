// SPDX-License-Identifier: Apache-2.0
#pragma once

// NumPy arrays as the commands' images, and back. One convention throughout: an array is
// (height, width) or (height, width, channels) with 1 (grey), 2 (grey, alpha), 3 (RGB) or 4
// (RGBA) channels, rows top to bottom. float32 and float16 arrays hold linear light, with colour
// premultiplied by alpha (as rendered images and OpenEXR files hold it); uint8 and uint16 arrays
// hold codes as 8- and 16-bit files do (sRGB-encoded unless a colour space says otherwise, alpha
// straight), and are taken as the command takes such files. float64 is converted to float32.

#include "image/texture.h"

#include <pybind11/numpy.h>

#include <string>
#include <vector>

namespace python {

/// The texture an array describes, as reading a file of the same samples would make it.
/// False, with a one-line `error` starting with `name`, for an array of another shape or type.
bool textureFromArray(const pybind11::array &array, const image::TextureColorspace &colorspace,
                      image::Texture &texture, std::string &error, const std::string &name);

/// A texture's values as the renderer's lookups see them: float32 linear light, (height, width,
/// channels) with the texture's channels and its alpha, colour premultiplied by alpha.
pybind11::array_t<float> arrayFromTexture(const image::Texture &texture);

/// Rendered rows as an array: `rgb` holds height * width * channels floats.
pybind11::array_t<float> arrayFromRows(std::vector<float> rgb, int width, int height, int channels);

/// A texture's values as rows for an image encoder: RGB, or RGBA with colour premultiplied by
/// alpha when it has one.
std::vector<float> rowsFromTexture(const image::Texture &texture);

} // namespace python
